// With --altitude-reference ellipsoid, outputs whose altitudes are above mean sea level by
// definition (KML's absolute mode, GPX's elevations) get the routes' ellipsoid heights moved by
// the geoid; the others keep them. Checked at a published EGM96 test point (38.6281550 N,
// 90.2208450 W, geoid height -31.628 m).
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <gtest/gtest.h>

#include "program_run.h"

namespace tq::cpl::msn {
namespace {

using testing::kFakePlugin;
using testing::ProgramRun;
using testing::runProgram;
using testing::ScratchDir;
using testing::writeFile;

// The stand-in planner puts an action point on each vertex, at the vertex's altitude.
const char* const kTarget =
    R"({"type":"FeatureCollection","features":[{"type":"Feature","id":1,"properties":{},)"
    R"("geometry":{"type":"LineString","coordinates":[[-90.2208450,38.6281550,500],)"
    R"([-90.2208450,38.6281550,500]]}}]})";

constexpr double kGeoidHeight = -31.628;

struct Case {
    const char* extension;
    double altitude;  ///< of the vertex's action point as read back
};

const Case kCases[] = {
    {"kml", 500.0 - kGeoidHeight},
    {"gpx", 500.0 - kGeoidHeight},
    {"geojson", 500.0},
    {"gpkg", 500.0},
};

TEST(AltitudeReference, SeaLevelFormatsGetEllipsoidHeightsMovedByTheGeoid) {
    ScratchDir dir;
    writeFile(dir.in("target.geojson"), kTarget);
    for (const Case& c : kCases) {
        const std::string output = dir.out(std::string("routes.") + c.extension).string();
        const ProgramRun run = runProgram({kFakePlugin, "-q", "--altitude-reference", "ellipsoid",
                                           "-o", output, dir.in("target.geojson").string()},
                                          dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        GDALDatasetUniquePtr routes(GDALDataset::Open(output.c_str(), GDAL_OF_VECTOR));
        ASSERT_TRUE(routes) << c.extension;
        int points = 0;
        for (OGRLayer* layer : routes->GetLayers())
            for (const OGRFeatureUniquePtr& feature : *layer) {
                const OGRGeometry* geometry = feature->GetGeometryRef();
                if (geometry == nullptr || wkbFlatten(geometry->getGeometryType()) != wkbPoint)
                    continue;
                // GPX reads its elevations back as a field, not as the points' Z.
                const int ele = feature->GetFieldIndex("ele");
                const double z = ele >= 0 ? feature->GetFieldAsDouble(ele)
                                          : geometry->toPoint()->getZ();
                if (z < 100.0) continue;  // the stand-in's half-way waypoint, 7.25 m up
                ++points;
                EXPECT_NEAR(z, c.altitude, 0.1) << c.extension;
            }
        EXPECT_EQ(points, 2) << c.extension;
    }
}

}  // namespace
}  // namespace tq::cpl::msn
