#include "cli/kestrava_plan/flight/geodesy.h"
#include "cli/kestrava_plan/sinks/mission/mission.h"
#include "cli/kestrava_plan/sorties/sortie_stage.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <stdexcept>


#include "cli/kestrava_plan/flight/flight_time.h"
#include "cli/kestrava_plan/route_properties.h"
#include "cli/kestrava_plan/sorties/sortie_flight.h"

namespace tq::cpl::msn {
namespace {

const FlightLeg* routeLeg(const Flight& flight) {
    for (const FlightLeg& leg : flight.legs)
        if (leg.kind == LegKind::Route && !leg.waypoints.empty()) return &leg;
    return nullptr;
}

std::vector<FlightPosition> positionsOf(const FlightLeg& leg) {
    std::vector<FlightPosition> positions;
    positions.reserve(leg.waypoints.size());
    for (const FlightWaypoint& waypoint : leg.waypoints) positions.push_back(waypoint.position);
    return positions;
}

double horizontalMetres(const Flight& flight) {
    double metres = 0.0;
    FlightPosition at = flight.launch;
    for (const FlightLeg& leg : flight.legs)
        for (const FlightWaypoint& waypoint : leg.waypoints) {
            metres += metresBetween(at, waypoint.position);
            at = waypoint.position;
        }
    return metres;
}

std::string lineValue(const PlannedTarget& target, const std::string& field) {
    const PropertyMap& properties = target.target.properties();
    if (const std::optional<std::string> text = stringProperty(properties, field.c_str()))
        return *text;
    if (const std::optional<double> number = doubleProperty(properties, field.c_str()))
        return std::to_string(*number);
    return {};
}

}  // namespace

void measureSortie(PlannedSortie& sortie) {
    sortie.duration = flightDuration(sortie.flight);
    sortie.length = horizontalMetres(sortie.flight);
}

SortieStage::SortieStage(SortieStageSettings settings)
    : settings_(std::move(settings)), split_(settings_.split) {}

void SortieStage::summarize(PlannedTarget& target) const {
    if (!target.succeeded() || !target.obstacles.failure.empty() ||
        !target.terrain.failure.empty())
        return;
    if (!target.flight) {
        target.sortie.failure = target.flightFailure;  // "no mission: ..."
        return;
    }
    const FlightLeg* route = routeLeg(*target.flight);
    if (route == nullptr) return;
    auto summary = std::make_shared<SortieSummary>();
    SortieTarget& t = summary->target;
    t.start = route->waypoints.front().position;
    t.end = route->waypoints.back().position;
    t.ownLaunch = target.flight->launch;
    TimeModel model;
    model.climbRate = settings_.split.climbRate;
    model.descentRate = settings_.split.descentRate;
    t.routeSeconds = pathDuration(positionsOf(*route), route->speed, model);
    t.speed = route->speed;
    // No more than its own mission has: a sortie's transit and return take no more items than
    // a target's own take-off and return.
    t.items = mostMissionItems(*target.flight);
    summary->reach = split_.reach(t);
    target.sortie.summary = std::move(summary);
}

std::size_t SortieStage::lineOf(const PlannedTarget& target) {
    if (settings_.lineField.empty()) return 0;
    std::string value = lineValue(target, settings_.lineField);
    if (value != lastLine_) {
        ++line_;
        lastLine_ = std::move(value);
    }
    return line_;
}

// Orders by number when both values are numbers, else by text; values missing come last.
bool orderedBefore(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return !a.empty() && b.empty();
    char* endA = nullptr;
    char* endB = nullptr;
    const double x = std::strtod(a.c_str(), &endA);
    const double y = std::strtod(b.c_str(), &endB);
    if (*endA == '\0' && *endB == '\0') return x < y;
    return a < b;
}

std::vector<PlannedTarget> SortieStage::take(std::vector<PlannedTarget>& chunk) {
    for (PlannedTarget& target : chunk) {
        if (settings_.orderField.empty()) {
            feed(std::move(target));
            continue;
        }
        std::string line =
            settings_.lineField.empty() ? std::string() : lineValue(target, settings_.lineField);
        if (!ordering_.empty() && line != orderingLine_) feedOrdered();
        orderingLine_ = std::move(line);
        ordering_.push_back(std::move(target));
    }
    decide(split_.takeDecided());
    return release(false);
}

// The targets of one line, by their order field.
void SortieStage::feedOrdered() {
    std::vector<std::pair<std::string, std::size_t>> keys;
    for (std::size_t i = 0; i < ordering_.size(); ++i)
        keys.emplace_back(lineValue(ordering_[i], settings_.orderField), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        return orderedBefore(a.first, b.first);
    });
    for (const auto& key : keys) feed(std::move(ordering_[key.second]));
    ordering_.clear();
}

void SortieStage::feed(PlannedTarget target) {
    {
        std::size_t index = kNotSplit;
        if (target.sortie.summary) {
            SortieTarget summary = target.sortie.summary->target;
            summary.line = lineOf(target);
            index = splitBase_ + splitAt_.size();
            splitAt_.push_back(pushed_);
            if (const std::optional<SortieMisfit> misfit =
                    split_.add(summary, target.sortie.summary->reach)) {
                target.sortie.failure = misfit->reason;
                index = kNotSplit;
            }
        }
        waiting_.push_back(std::move(target));
        waitingIndex_.push_back(index);
        ++pushed_;
    }
}

std::vector<PlannedTarget> SortieStage::finish() {
    if (!ordering_.empty()) feedOrdered();
    decide(split_.finish());
    return release(true);
}

std::vector<PlannedSortie> SortieStage::takeSorties() {
    std::vector<PlannedSortie> sorties;
    sorties.swap(sorties_);
    return sorties;
}

void SortieStage::decide(std::vector<Sortie> sorties) {
    for (const Sortie& sortie : sorties) {
        sorties_.push_back(planSortie(sortie));
        decidedUpTo_ = sortie.targets.back() + 1;
    }
}

// The waiting target with split index `index`.
PlannedTarget& SortieStage::waitingTarget(std::size_t index) {
    return waiting_.at(splitAt_.at(index - splitBase_) - released_);
}

PlannedSortie SortieStage::planSortie(const Sortie& sortie) {
    PlannedSortie planned;
    planned.number = ++numbered_;
    std::vector<const Flight*> flights;
    for (std::size_t index : sortie.targets) {
        PlannedTarget& target = waitingTarget(index);
        target.sortie.number = planned.number;
        planned.ids.push_back(target.id);
        flights.push_back(&*target.flight);
    }
    const PlannedTarget& first = waitingTarget(sortie.targets.front());
    FlightPosition launch = first.flight->launch;
    if (sortie.site == Sortie::kNoSite) {
        planned.launch = settings_.fromHome ? "home" : "target " + first.id;
    } else {
        launch = settings_.split.sites.at(sortie.site);
        planned.launch = "site " + std::to_string(sortie.site + 1);
    }
    planned.flight = sortieFlight(launch, flights, sortie.transitSpeed);
    planned.budget = settings_.split.budget;
    planned.itemBound = sortie.items;
    return planned;
}

// Failed targets come out as soon as every target before them has.
std::vector<PlannedTarget> SortieStage::release(bool all) {
    std::vector<PlannedTarget> ready;
    while (!waiting_.empty() &&
           (all || waitingIndex_.front() == kNotSplit || waitingIndex_.front() < decidedUpTo_)) {
        ready.push_back(std::move(waiting_.front()));
        waiting_.pop_front();
        waitingIndex_.pop_front();
        ++released_;
    }
    while (!splitAt_.empty() && splitAt_.front() < released_) {
        splitAt_.pop_front();
        ++splitBase_;
    }
    return ready;
}

}  // namespace tq::cpl::msn
