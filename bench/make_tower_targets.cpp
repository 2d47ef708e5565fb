// make-tower-targets COUNT FILE [STRIPES]: writes COUNT tower targets as a GeoJSON feature
// collection to FILE, for timing the command-line host on a batch.
//
// The towers stand 350 m apart along a power line that runs north-east from 11°E 48°N; each
// target's anchor (its point geometry) lies 150 m from its tower, across the line. Every target is
// a tower search (k310SearchType 3) with a 300 m feature, STRIPES stripes (default 5), 100 m
// above a datum that rises gently along the line.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <GeographicLib/Geodesic.hpp>

namespace {

constexpr double kStartLongitude = 11.0;
constexpr double kStartLatitude = 48.0;
constexpr double kLineBearing = 45.0;     // degrees
constexpr double kTowerSpacing = 350.0;   // metres along the line
constexpr double kAnchorDistance = 150.0; // metres from the tower, across the line
constexpr double kTowerHeight = 30.0;     // metres
constexpr double kFeatureSize = 300.0;    // metres
constexpr double kRelativeHeight = 100.0; // metres
constexpr double kDatumElevation = 400.0; // metres at the first tower

struct LonLat {
    double longitude;
    double latitude;
};

LonLat destination(const LonLat& from, double bearing, double distance) {
    LonLat to{};
    GeographicLib::Geodesic::WGS84().Direct(from.latitude, from.longitude, bearing, distance,
                                            to.latitude, to.longitude);
    return to;
}

// The anchors alternate sides of the line, as the towers are approached from either side.
void writeTarget(std::FILE* out, long index, int stripes) {
    const LonLat start{kStartLongitude, kStartLatitude};
    const LonLat tower = destination(start, kLineBearing, kTowerSpacing * static_cast<double>(index));
    const double across = kLineBearing + (index % 2 == 0 ? 90.0 : -90.0);
    const LonLat anchor = destination(tower, across, kAnchorDistance);
    const double datum = kDatumElevation + 0.01 * static_cast<double>(index % 1000);
    std::fprintf(out,
                 "%s{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":"
                 "[%.9f,%.9f,0]},\"properties\":{\"name\":\"tower %ld\",\"k310SearchType\":3,"
                 "\"ironTowerLocation\":[%.9f,%.9f,%.1f],\"featureSize\":%.1f,"
                 "\"relativeHeight\":%.1f,\"datumElevation\":%.2f,\"stripeCount\":%d}}",
                 index == 0 ? "" : ",\n", anchor.longitude, anchor.latitude, index,
                 tower.longitude, tower.latitude, kTowerHeight, kFeatureSize, kRelativeHeight,
                 datum, stripes);
}

int usage() {
    std::fprintf(stderr, "usage: make-tower-targets COUNT FILE [STRIPES]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) return usage();
    const long count = std::strtol(argv[1], nullptr, 10);
    const int stripes = argc == 4 ? std::atoi(argv[3]) : 5;
    if (count < 1 || stripes < 1) return usage();

    std::FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    std::fprintf(out, "{\"type\":\"FeatureCollection\",\"features\":[\n");
    for (long index = 0; index < count; ++index) writeTarget(out, index, stripes);
    std::fprintf(out, "\n]}\n");
    if (std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
