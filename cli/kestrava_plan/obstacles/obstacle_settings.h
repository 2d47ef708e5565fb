#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tq::cpl::msn {

/// What the obstacle stage reads and how it measures: the options --conductors ... --no-fly-layer.
struct ObstacleSettings {
    std::string conductors;       ///< an OGR line source; "" for none
    std::string conductorsLayer;  ///< its layer; "" for the first
    /// PROPERTY=FIELD pairs: "voltage", "sag", "name" or "attachHeight" read from FIELD.
    std::vector<std::string> conductorFields;
    double sagRatio = 0.04;       ///< the sag of a span without "sag", of its horizontal length
    /// The least distance from a flight to any conductor or tower, metres; none for the
    /// default by voltage plus positionMargin.
    std::optional<double> minConductorClearance;
    double positionMargin = 5.0;  ///< metres added to the voltage's clearance; zones keep it too
    double towerRadius = 6.0;     ///< metres
    double towerTop = 6.0;        ///< metres above a tower's highest attachment
    std::string noFly;            ///< an OGR polygon source; "" for none
    std::string noFlyLayer;       ///< its layer; "" for the first
};

}  // namespace tq::cpl::msn
