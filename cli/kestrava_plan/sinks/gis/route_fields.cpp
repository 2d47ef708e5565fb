/*
 * Tables of field names and types that RouteSink::Layers walks by position to create or find each
 * layer's fields, keeping the resulting indices under the matching enumerators, so a row moved
 * without its enumerator still compiles but puts values in the wrong field.
 */
#include "cli/kestrava_plan/sinks/gis/route_fields.h"

namespace tq::cpl::msn {

// "pointCount" has exactly 10 characters and needs no short name; "routeSpacing" has 12 and does.
const FieldDefinition kLineFields[kLineFieldCount] = {
    {"target", OFTString},     {"name", OFTString},
    {"searchParams", OFTString, "search"}, {"routeSpacing", OFTReal, "spacing"},
    {"pointCount", OFTInteger}, {"length", OFTReal},
    {"duration", OFTReal},      {"focalLength", OFTReal, "focal"},
    {"status", OFTString},      {"reason", OFTString}};

// In the mixed layout these share the routes' layer, where a name already present, such as
// "length", is reused with its existing type.
const FieldDefinition kSortieFields[kSortieFieldCount] = {
    {"sortie", OFTInteger},   {"targets", OFTString}, {"launch", OFTString},
    {"length", OFTReal},      {"duration", OFTReal},  {"budget", OFTReal},
    {"items", OFTInteger},    {"focalLength", OFTReal, "focal"},
    {"status", OFTString},    {"reason", OFTString}};

const FieldDefinition kPointFields[kPointFieldCount] = {
    {"target", OFTString},    {"seq", OFTInteger},        {"kind", OFTString},
    {"actionType", OFTInteger}, {"motionType", OFTInteger}, {"index", OFTInteger}};

const FieldDefinition kTerrainLineFields[kTerrainLineFieldCount] = {
    {"minClearance", OFTReal, "minClear"}};

const FieldDefinition kTerrainPointFields[kTerrainPointFieldCount] = {{"terrain", OFTReal},
                                                                      {"clearance", OFTReal}};

}  // namespace tq::cpl::msn
