/*
 * Adds the planner to the process-wide driver registry under its name.
 */
#include "host/planner_driver.h"
#include "planner/kestrava_planner.h"

void Register_Kestrava() {
    using tq::cpl::msn::KestravaPlanner;
    using tq::cpl::msn::PlannerDriver;
    using tq::cpl::msn::PlannerDriverManager;

    if (PlannerDriverManager::getInstance().getDriverByName("Kestrava") != nullptr) return;
    auto* driver = new PlannerDriver("Kestrava", "");
    driver->description() = "Kestrava Planner";
    driver->callback = KestravaPlanner::StaticReplan;
    // Comes last because ownership passes here, and the registry may destroy the driver.
    PlannerDriverManager::getInstance().registerDriver(driver);
}
