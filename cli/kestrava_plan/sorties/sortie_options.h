#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tq::cpl::msn {

/// What the command line asks of sorties: battery-sized flights over several targets.
struct SortieOptions {
    /// --endurance: seconds of flight in one battery; unset for one target a flight.
    std::optional<double> endurance;
    double reserve = 0.2;             ///< --reserve: the share of the endurance kept on landing
    std::string launchSites;          ///< --launch-sites: an OGR point source; empty for none
    std::string launchLayer;          ///< --launch-layer: its layer; empty for the first
    /// --launch-name-field: the sites' field that names a sortie's "launch"
    std::string launchNameField = "name";
    std::vector<std::string> launchOpenOptions;  ///< --launch-oo NAME=VALUE: its driver's
    double maxTransit = 5000.0;       ///< --max-transit: metres from a launch site to a route
    std::optional<double> transitSpeed;  ///< --transit-speed in m/s; unset for the slowest route's
    double climbRate = 3.0;           ///< --climb-rate, m/s
    double descentRate = 2.0;         ///< --descent-rate, m/s
    std::string lineField;            ///< --line-field: targets of different lines fly apart
    std::string orderField;           ///< --order-field: the order of targets within a line
    std::size_t maxMissionItems = 700;  ///< --max-mission-items
};

}  // namespace tq::cpl::msn
