#include "bench/tower_case.h"

#include <GeographicLib/Geodesic.hpp>

#include "planner/kestrava_planner.h"

namespace tq::cpl::msn::bench {
namespace {

constexpr double kTowerLongitude = 11.0;
constexpr double kTowerLatitude = 48.0;
constexpr double kTowerAltitude = 30.0;
constexpr double kAnchorDistance = 150.0;  // metres from the tower
constexpr double kAnchorBearing = 60.0;    // degrees from the tower
constexpr double kFeatureSize = 300.0;     // metres
constexpr double kRelativeHeight = 100.0;  // metres
constexpr double kDatumElevation = 412.5;  // metres
constexpr int kTowerSearchType = 3;

Coordinate anchorPoint() {
    Coordinate anchor{0.0, 0.0, 0.0, kDefaultMeasure};
    GeographicLib::Geodesic::WGS84().Direct(kTowerLatitude, kTowerLongitude, kAnchorBearing,
                                            kAnchorDistance, anchor.latitude, anchor.longitude);
    return anchor;
}

Target towerTarget(int stripes) {
    Target target;
    target.shape() = Geometry(GeometryType::PointZM, {anchorPoint()});
    target.properties()["k310SearchType"] = kTowerSearchType;
    target.properties()["ironTowerLocation"] =
        std::vector<double>{kTowerLongitude, kTowerLatitude, kTowerAltitude};
    target.properties()["featureSize"] = kFeatureSize;
    target.relativeHeight() = kRelativeHeight;
    target.datumElevation() = kDatumElevation;
    target.stripeCount() = stripes;
    return target;
}

}  // namespace

TowerCase::TowerCase(int stripes, double orbitRadius) : target_(towerTarget(stripes)) {
    plan_.performer().mecha().setOrbitRadius(orbitRadius);
}

void TowerCase::replan() { KestravaPlanner::StaticReplan(host_, plan_, target_, false, nullptr); }

const std::vector<Waypoint>& TowerCase::route() const {
    // The points belong to the plan's route record, which outlives the handle made here.
    return plan_.path().waypoints();
}

TowerLayout TowerCase::layout() const {
    const Coordinate tower{kTowerLongitude, kTowerLatitude, kTowerAltitude, kDefaultMeasure};
    const PropertyMap settings = target_.properties();
    return {tower, target_.shape().vertices().at(0), settings.at("routeSpacing").getAsDouble(),
            settings.at("featureSize").getAsDouble(), settings.at("stripeCount").getAsGInt32()};
}

}  // namespace tq::cpl::msn::bench
