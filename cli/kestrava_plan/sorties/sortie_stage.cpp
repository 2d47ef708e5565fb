#include "cli/kestrava_plan/flight/geodesy.h"
#include "cli/kestrava_plan/sinks/mission/mission.h"
#include "cli/kestrava_plan/sorties/sortie_stage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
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
        !target.terrain.failure.empty() || !target.mission.failure.empty())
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
    TimeModel model = settings_.split.model;
    model.climbRate = settings_.split.climbRate;
    model.descentRate = settings_.split.descentRate;
    t.routeSeconds = pathDuration(positionsOf(*route), route->speed, model) +
                     target.mission.routeStopSeconds;
    t.speed = route->speed;
    // No more than its own mission has: a sortie's transit and return take no more items than
    // a target's own take-off and return.
    t.items = mostMissionItems(*target.flight);
    const std::vector<FlightTarget>& flown = target.flight->targets;
    const std::size_t own = route->target == FlightLeg::kNoTarget ? 0 : route->target;
    if (own < flown.size()) t.focalLength = flown[own].focalLength;
    summary->reach = split_.reach(t);
    target.sortie.summary = std::move(summary);
}

// A home too far from a route whose longitude and latitude, swapped, would be near it: the
// same hint as a tower's.
std::string SortieStage::swappedHomeHint(const SortieTarget& target) const {
    if (!settings_.fromHome || std::abs(target.ownLaunch.latitude) > 90.0 ||
        std::abs(target.ownLaunch.longitude) > 90.0)
        return {};
    const FlightPosition& home = target.ownLaunch;
    const double far = metresBetween(home, target.start);
    const double swapped = metresBetween({home.longitude, home.latitude, 0.0}, target.start);
    const double limit = settings_.split.maxTransit;
    return far > limit && swapped <= limit ? " (longitude and latitude swapped?)" : "";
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
    const bool byLine = !settings_.lineField.empty() || !settings_.orderField.empty();
    for (PlannedTarget& target : chunk) {
        if (!byLine) {
            feed(std::move(target), 0, {});
            continue;
        }
        std::string line =
            settings_.lineField.empty() ? std::string() : lineValue(target, settings_.lineField);
        const auto known = lineIndex_.emplace(std::move(line), lines_.size()).first;
        if (known->second == lines_.size()) lines_.emplace_back();
        lines_[known->second].push_back(std::move(target));
    }
    decide(split_.takeDecided());
    return release(false);
}

// Every line in the order of its first target, each by its order field when there is one.
void SortieStage::feedLines() {
    std::vector<std::string> names(lines_.size());
    for (const auto& [name, index] : lineIndex_) names[index] = name;
    for (std::size_t line = 0; line < lines_.size(); ++line) {
        std::vector<PlannedTarget>& targets = lines_[line];
        std::vector<std::pair<std::string, std::size_t>> keys;
        for (std::size_t i = 0; i < targets.size(); ++i)
            keys.emplace_back(settings_.orderField.empty()
                                  ? std::string()
                                  : lineValue(targets[i], settings_.orderField),
                              i);
        if (!settings_.orderField.empty())
            std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
                return orderedBefore(a.first, b.first);
            });
        for (const auto& key : keys) feed(std::move(targets[key.second]), line + 1, names[line]);
        std::vector<PlannedTarget>().swap(targets);
    }
    lines_.clear();
    lineIndex_.clear();
}

// Consecutive targets of a line in input order that no transit joins are most likely a line
// given out of order: said once a line.
void SortieStage::noticeGap(const PlannedTarget& target, std::size_t line,
                            const std::string& lineName) {
    const SortieTarget& summary = target.sortie.summary->target;
    const std::string label = targetLabel(target);
    if (settings_.orderField.empty() && lastEnd_ && lastLine_ == line && noticedLine_ != line) {
        const double metres = metresBetween(*lastEnd_, summary.start);
        if (metres > settings_.split.maxTransit) {
            noticedLine_ = line;
            char distance[32];
            std::snprintf(distance, sizeof distance, "%.1f km", metres / 1000.0);
            notices_.push_back(lastLabel_ + " and " + label +
                               (settings_.lineField.empty() ? "" : " of line " + lineName) +
                               " are " + distance +
                               " apart: is the input in flying order? see --order-field");
        }
    }
    lastEnd_ = summary.end;
    lastLine_ = line;
    lastLabel_ = label;
}

void SortieStage::feed(PlannedTarget target, std::size_t line, const std::string& lineName) {
    std::size_t index = kNotSplit;
    if (target.sortie.summary) {
        SortieTarget summary = target.sortie.summary->target;
        summary.line = line;
        noticeGap(target, line, lineName);
        for (const SiteReach& reach : target.sortie.summary->reach) {
            if (reach.site == Sortie::kNoSite) continue;
            if (reach.site >= siteNear_.size()) siteNear_.resize(reach.site + 1, false);
            siteNear_[reach.site] = true;
        }
        index = splitBase_ + splitAt_.size();
        splitAt_.push_back(pushed_);
        if (const std::optional<SortieMisfit> misfit =
                split_.add(summary, target.sortie.summary->reach)) {
            target.sortie.failure = misfit->reason + swappedHomeHint(summary);
            index = kNotSplit;
        }
    }
    waiting_.push_back(std::move(target));
    waitingIndex_.push_back(index);
    ++pushed_;
}

std::string SortieStage::siteName(std::size_t site) const {
    if (site < settings_.siteNames.size() && !settings_.siteNames[site].empty())
        return settings_.siteNames[site];
    return "site " + std::to_string(site + 1);
}

// The launch sites that no route came near, named once after the last target.
void SortieStage::noticeFarSites() {
    std::string far;
    std::size_t count = 0;
    for (std::size_t site = 0; site < settings_.split.sites.size(); ++site) {
        if (site < siteNear_.size() && siteNear_[site]) continue;
        far += (count++ > 0 ? ", " : "") + siteName(site);
    }
    if (count == 0) return;
    notices_.push_back("--launch-sites: " + far + (count == 1 ? " is" : " are") +
                       " farther than " +
                       std::to_string(std::llround(settings_.split.maxTransit)) +
                       " m from every route: not used");
}

std::vector<std::string> SortieStage::takeNotices() {
    std::vector<std::string> notices;
    notices.swap(notices_);
    return notices;
}

std::vector<PlannedTarget> SortieStage::finish() {
    feedLines();
    noticeFarSites();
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
    std::set<double> focalLengths;
    for (std::size_t index : sortie.targets) {
        PlannedTarget& target = waitingTarget(index);
        target.sortie.number = planned.number;
        planned.ids.push_back(target.id);
        flights.push_back(&*target.flight);
        const double focal = target.sortie.summary->target.focalLength;
        if (std::isfinite(focal)) focalLengths.insert(focal);
    }
    if (focalLengths.size() == 1) planned.focalLength = *focalLengths.begin();
    const PlannedTarget& first = waitingTarget(sortie.targets.front());
    FlightPosition launch = first.flight->launch;
    if (sortie.site == Sortie::kNoSite) {
        planned.launch = settings_.fromHome ? "home" : "target " + first.id;
    } else {
        launch = settings_.split.sites.at(sortie.site);
        planned.launch = siteName(sortie.site);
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
