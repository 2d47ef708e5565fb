// Fuzz target: every input is one re-planning request, made through the driver callback exactly
// as a host makes it, with the stand-in sibling planners registered. After each request the plan
// must be sound whatever the input: every route point finite unless it is a target vertex passed
// through unchanged by a sibling, and the search instruction, when there is one, well-formed
// JSON. Exceptions may leave the callback only when they derive from std::exception.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <regex>
#include <string>

#include <cpl_error.h>
#include <cpl_json.h>

#include "fuzz/fuzz_input.h"
#include "host/planner.h"
#include "planner/kestrava_planner.h"
#include "siblings/sibling_planners.h"

namespace tq::cpl::msn::fuzz {
namespace {

[[noreturn]] void reportFinding(const std::string& what) {
    std::fprintf(stderr, "kestrava fuzz finding: %s\n", what.c_str());
    std::abort();
}

// Log lines are expected for most inputs; they would only slow the fuzzer down. (GDAL's quiet
// handler still passes debug-class lines, the class of every plug-in log line, to the default
// handler, which prints them; hence a handler of our own that drops everything.)
void CPL_STDCALL dropLogLine(CPLErr, CPLErrorNum, const char*) {}

void prepareProcess() {
    static const bool prepared = [] {
        CPLPushErrorHandler(dropLogLine);
        Register_Dovetail();
        Register_Quillon();
        return true;
    }();
    (void)prepared;
}

ProgressFunc progressFor(ProgressMode mode) {
    switch (mode) {
        case ProgressMode::None: return nullptr;
        case ProgressMode::AlwaysContinue: return [](double, const char*, void*) { return 1; };
        case ProgressMode::StopAtFirstCall: return [](double, const char*, void*) { return 0; };
        case ProgressMode::StopAtSecondCall:
            return [calls = 0](double, const char*, void*) mutable {
                return ++calls < 2 ? 1 : 0;
            };
    }
    return nullptr;
}

bool isFinitePosition(const Coordinate& point) {
    return std::isfinite(point.longitude) && std::isfinite(point.latitude) &&
           std::isfinite(point.altitude);
}

// Equal field by field, NaN matching NaN.
bool sameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool isTargetVertex(const Coordinate& point, const Target& target) {
    for (const Coordinate& vertex : target.shape().vertices()) {
        if (sameValue(point.longitude, vertex.longitude) &&
            sameValue(point.latitude, vertex.latitude) &&
            sameValue(point.altitude, vertex.altitude))
            return true;
    }
    return false;
}

void checkRoutePoints(const Route& route, const Target& target) {
    for (int i = 0; i < route.count(); ++i) {
        const Coordinate& point = route.at(i).position();
        if (!isFinitePosition(point) && !isTargetVertex(point, target))
            reportFinding("route point " + std::to_string(i) + " of " +
                          std::to_string(route.count()) + " is not finite");
    }
}

// An instruction is one flat JSON object whose members are numbers or null. Matched against the
// JSON grammar itself, because GDAL's reader also takes tokens such as nan and inf.
bool isStrictFlatJsonObject(const std::string& text) {
    static const std::string member =
        "\"[A-Za-z0-9]+\":(null|-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?)";
    static const std::regex object("\\{" + member + "(," + member + ")*\\}");
    return std::regex_match(text, object);
}

void checkInstruction(const Route& route) {
    const PropertyMap properties = route.properties();
    const auto found = properties.find("searchParams");
    if (found == properties.end()) return;
    if (found->second.type() != Property::Type::String)
        reportFinding("searchParams is not a string");
    const std::string text = found->second.getAsString();

    CPLJSONDocument document;
    if (!document.LoadMemory(text) || !isStrictFlatJsonObject(text))
        reportFinding("searchParams is not well-formed JSON: " + text);
    const CPLJSONObject searchType = document.GetRoot().GetObj("k310SearchType");
    if (searchType.GetType() != CPLJSONObject::Type::Integer || searchType.ToInteger() < 1 ||
        searchType.ToInteger() > 3)
        reportFinding("searchParams has no search type 1 to 3: " + text);
}

void replanOnce(FuzzRequest& request) {
    Planner host;
    try {
        KestravaPlanner::StaticReplan(host, request.plan, request.target, request.flag,
                                      progressFor(request.progress));
    } catch (const std::exception&) {
        // Documented: invalid search type, missing driver, stop asked by progress, ...
    } catch (...) {
        reportFinding("an exception not derived from std::exception left StaticReplan");
    }
}

}  // namespace
}  // namespace tq::cpl::msn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tq::cpl::msn::fuzz;
    prepareProcess();
    FuzzRequest request = decodeRequest(data, size);
    replanOnce(request);
    const tq::cpl::msn::Route route = request.plan.path();
    checkRoutePoints(route, request.target);
    checkInstruction(route);
    return 0;
}
