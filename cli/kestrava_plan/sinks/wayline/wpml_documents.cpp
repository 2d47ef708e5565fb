#include "cli/kestrava_plan/sinks/wayline/wpml_documents.h"

#include <vector>

#include <GeographicLib/Math.hpp>
#include <cpl_string.h>

#include "cli/kestrava_plan/xml_text.h"

namespace tq::cpl::msn {
namespace {

// What the aircraft does around the route: climb, then fly level to the first point; go home
// at the end; on a lost link, leave the route and come back.
constexpr const char* kFlyToWayline = "safely";
constexpr const char* kFinishAction = "goHome";
constexpr const char* kOnLinkLost = "executeLostAction";
constexpr const char* kLinkLostAction = "goBack";
// DJI's placeholder for "no point of interest".
constexpr const char* kNoPoi = "0.000000,0.000000,0.000000";

// Every number of both documents: rounded to 9 decimals (0.1 mm in degrees, far below a
// millimetre in metres), so that arithmetic's binary noise (91.9000000000001) never shows,
// without trailing zeros, never "-0" and never in exponent form.
std::string number(double value) {
    std::string text = CPLString().Printf("%.9f", value);
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

// An indented XML document, written element by element.
class XmlText {
public:
    XmlText() {
        text_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        text_ += "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:wpml=\"";
        text_ += std::string(kWpmlNamespace) + "\">\n";
        open("Document");
    }

    void open(const char* name) {
        indent();
        text_ += std::string("<") + name + ">\n";
        open_.push_back(name);
    }
    void close() {
        const char* name = open_.back();
        open_.pop_back();
        indent();
        text_ += std::string("</") + name + ">\n";
    }
    void element(const char* name, const std::string& text) { raw(name, escapeXml(text)); }
    // Numbers need no escaping.
    void element(const char* name, double value) { raw(name, number(value)); }

    std::string finish() {
        close();  // Document
        return std::move(text_) + "</kml>\n";
    }

private:
    void raw(const char* name, const std::string& text) {
        indent();
        text_.append("<").append(name).append(">").append(text);
        text_.append("</").append(name).append(">\n");
    }
    void indent() { text_.append(2 * (open_.size() + 1), ' '); }
    std::string text_;
    std::vector<const char*> open_;
};

std::string latitudeLongitude(const FlightPosition& position, double height) {
    return number(position.latitude) + "," +
           number(GeographicLib::Math::AngNormalize(position.longitude)) + "," + number(height);
}

void missionConfig(XmlText& xml, const WaylinePlan& plan, const WaylineSettings& settings,
                   bool withReferencePoint) {
    xml.open("wpml:missionConfig");
    xml.element("wpml:flyToWaylineMode", kFlyToWayline);
    xml.element("wpml:finishAction", kFinishAction);
    xml.element("wpml:exitOnRCLost", kOnLinkLost);
    xml.element("wpml:executeRCLostAction", kLinkLostAction);
    xml.element("wpml:takeOffSecurityHeight", plan.takeOffSecurityHeight);
    // Only the M30 and Mavic 3 families read a reference take-off point (latitude first, at
    // its ellipsoid height); DJI's software keeps it in the template.
    if (withReferencePoint && !settings.aircraft->gimbalMounts) {
        xml.element("wpml:takeOffRefPoint",
                    latitudeLongitude(plan.launch, plan.launchEllipsoidHeight));
        xml.element("wpml:takeOffRefPointAGLHeight", 0.0);
    }
    xml.element("wpml:globalTransitionalSpeed", plan.transitionalSpeed);
    xml.element("wpml:globalRTHHeight", plan.returnHeight);
    xml.open("wpml:droneInfo");
    xml.element("wpml:droneEnumValue", settings.aircraft->droneEnum);
    xml.element("wpml:droneSubEnumValue", settings.aircraft->droneSubEnum);
    xml.close();
    xml.open("wpml:payloadInfo");
    xml.element("wpml:payloadEnumValue", settings.payload->payloadEnum);
    xml.element("wpml:payloadSubEnumValue", 0.0);
    xml.element("wpml:payloadPositionIndex", settings.payloadPosition);
    xml.close();
    xml.close();
}

void headingParam(XmlText& xml, const WaylinePoint& point) {
    xml.open("wpml:waypointHeadingParam");
    xml.element("wpml:waypointHeadingMode", point.poi ? "towardPOI" : "followWayline");
    xml.element("wpml:waypointHeadingAngle", point.heading);
    xml.element("wpml:waypointPoiPoint", point.poi ? latitudeLongitude(*point.poi, 0.0) : kNoPoi);
    xml.element("wpml:waypointHeadingPathMode", "followBadArc");
    xml.close();
}

void turnParam(XmlText& xml, const WaylinePoint& point) {
    xml.open("wpml:waypointTurnParam");
    xml.element("wpml:waypointTurnMode", point.stops ? "toPointAndStopWithDiscontinuityCurvature"
                                                     : "toPointAndPassWithContinuityCurvature");
    xml.element("wpml:waypointTurnDampingDist", point.turnDamping);
    xml.close();
}

// The M300/M350 know no straight-line flag; the others fly straight legs with it.
void straightLine(XmlText& xml, const WaylineSettings& settings) {
    if (!settings.aircraft->gimbalMounts) xml.element("wpml:useStraightLine", 1.0);
}

void actionParams(XmlText& xml, const WaylineAction& action, const WaylineSettings& settings) {
    const double position = settings.payloadPosition;
    switch (action.kind) {
    case WaylineAction::Kind::RotateYaw:
        xml.element("wpml:aircraftHeading", action.value);
        xml.element("wpml:aircraftPathMode", action.clockwise ? "clockwise" : "counterClockwise");
        break;
    case WaylineAction::Kind::GimbalPitch:
        xml.element("wpml:gimbalHeadingYawBase", "north");
        xml.element("wpml:gimbalRotateMode", "absoluteAngle");
        xml.element("wpml:gimbalPitchRotateEnable", 1.0);
        xml.element("wpml:gimbalPitchRotateAngle", action.value);
        xml.element("wpml:gimbalRollRotateEnable", 0.0);
        xml.element("wpml:gimbalRollRotateAngle", 0.0);
        xml.element("wpml:gimbalYawRotateEnable", 0.0);
        xml.element("wpml:gimbalYawRotateAngle", 0.0);
        xml.element("wpml:gimbalRotateTimeEnable", 0.0);
        xml.element("wpml:gimbalRotateTime", 0.0);
        xml.element("wpml:payloadPositionIndex", position);
        break;
    case WaylineAction::Kind::Zoom:
        xml.element("wpml:focalLength", action.value);
        // A focal length, not a zoom factor.
        xml.element("wpml:isUseFocalFactor", 0.0);
        xml.element("wpml:payloadPositionIndex", position);
        break;
    case WaylineAction::Kind::Photo:
        if (!action.suffix.empty()) xml.element("wpml:fileSuffix", action.suffix);
        xml.element("wpml:payloadPositionIndex", position);
        xml.element("wpml:useGlobalPayloadLensIndex", 0.0);
        xml.element("wpml:payloadLensIndex", settings.payload->lens);
        break;
    }
}

const char* functionName(WaylineAction::Kind kind) {
    switch (kind) {
    case WaylineAction::Kind::RotateYaw: return "rotateYaw";
    case WaylineAction::Kind::GimbalPitch: return "gimbalRotate";
    case WaylineAction::Kind::Zoom: return "zoom";
    case WaylineAction::Kind::Photo: return "takePhoto";
    }
    return "";
}

// The point's actions as one group done on arrival; groups are numbered along the wayline.
void actionGroup(XmlText& xml, const WaylinePoint& point, std::size_t index, int& groupId,
                 const WaylineSettings& settings) {
    if (point.actions.empty()) return;
    xml.open("wpml:actionGroup");
    xml.element("wpml:actionGroupId", groupId++);
    xml.element("wpml:actionGroupStartIndex", static_cast<double>(index));
    xml.element("wpml:actionGroupEndIndex", static_cast<double>(index));
    xml.element("wpml:actionGroupMode", "sequence");
    xml.open("wpml:actionTrigger");
    xml.element("wpml:actionTriggerType", "reachPoint");
    xml.close();
    for (std::size_t i = 0; i < point.actions.size(); ++i) {
        xml.open("wpml:action");
        xml.element("wpml:actionId", static_cast<double>(i));
        xml.element("wpml:actionActuatorFunc", functionName(point.actions[i].kind));
        xml.open("wpml:actionActuatorFuncParam");
        actionParams(xml, point.actions[i], settings);
        xml.close();
        xml.close();
    }
    xml.close();
}

void coordinates(XmlText& xml, const WaylinePoint& point) {
    xml.open("Point");
    xml.element("coordinates", number(point.longitude) + "," + number(point.latitude));
    xml.close();
}

void templatePlacemark(XmlText& xml, const WaylinePoint& point, std::size_t index, int& groupId,
                       const WaylineSettings& settings) {
    xml.open("Placemark");
    coordinates(xml, point);
    xml.element("wpml:index", static_cast<double>(index));
    xml.element("wpml:ellipsoidHeight", point.ellipsoidHeight);
    xml.element("wpml:height", point.altitude);
    xml.element("wpml:waypointSpeed", point.speed);
    headingParam(xml, point);
    turnParam(xml, point);
    xml.element("wpml:useGlobalHeight", 0.0);
    xml.element("wpml:useGlobalSpeed", 0.0);
    xml.element("wpml:useGlobalHeadingParam", 0.0);
    xml.element("wpml:useGlobalTurnParam", 0.0);
    straightLine(xml, settings);
    actionGroup(xml, point, index, groupId, settings);
    xml.close();
}

void waylinePlacemark(XmlText& xml, const WaylinePoint& point, std::size_t index, int& groupId,
                      const WaylineSettings& settings) {
    xml.open("Placemark");
    coordinates(xml, point);
    xml.element("wpml:index", static_cast<double>(index));
    xml.element("wpml:executeHeight", point.ellipsoidHeight);
    xml.element("wpml:waypointSpeed", point.speed);
    headingParam(xml, point);
    turnParam(xml, point);
    straightLine(xml, settings);
    actionGroup(xml, point, index, groupId, settings);
    xml.close();
}

}  // namespace

std::string templateKml(const WaylinePlan& plan, const WaylineSettings& settings,
                        std::int64_t createdMs) {
    XmlText xml;
    xml.element("wpml:author", "kestrava-plan");
    xml.element("wpml:createTime", std::to_string(createdMs));
    xml.element("wpml:updateTime", std::to_string(createdMs));
    missionConfig(xml, plan, settings, true);
    xml.open("Folder");
    xml.element("wpml:templateType", "waypoint");
    xml.element("wpml:templateId", 0.0);
    xml.open("wpml:waylineCoordinateSysParam");
    xml.element("wpml:coordinateMode", "WGS84");
    xml.element("wpml:heightMode", "EGM96");
    xml.element("wpml:positioningType", "GPS");
    xml.close();
    xml.element("wpml:autoFlightSpeed", plan.routeSpeed);
    // The height new points get in the editor, above the take-off point.
    xml.element("wpml:globalHeight", plan.points.front().altitude - plan.launch.altitude);
    xml.element("wpml:caliFlightEnable", 0.0);
    xml.element("wpml:gimbalPitchMode", "manual");
    xml.open("wpml:globalWaypointHeadingParam");
    xml.element("wpml:waypointHeadingMode", "followWayline");
    xml.element("wpml:waypointHeadingAngle", 0.0);
    xml.element("wpml:waypointPoiPoint", kNoPoi);
    xml.element("wpml:waypointHeadingPathMode", "followBadArc");
    xml.close();
    xml.element("wpml:globalWaypointTurnMode", "toPointAndStopWithDiscontinuityCurvature");
    if (!settings.aircraft->gimbalMounts) xml.element("wpml:globalUseStraightLine", 1.0);
    int groupId = 0;
    for (std::size_t i = 0; i < plan.points.size(); ++i)
        templatePlacemark(xml, plan.points[i], i, groupId, settings);
    xml.open("wpml:payloadParam");
    xml.element("wpml:payloadPositionIndex", settings.payloadPosition);
    xml.element("wpml:focusMode", "firstPoint");
    xml.element("wpml:meteringMode", "average");
    xml.element("wpml:imageFormat", settings.payload->lens);
    xml.close();
    xml.close();  // Folder
    return xml.finish();
}

std::string waylinesWpml(const WaylinePlan& plan, const WaylineSettings& settings) {
    XmlText xml;
    missionConfig(xml, plan, settings, false);
    xml.open("Folder");
    xml.element("wpml:templateId", 0.0);
    xml.element("wpml:executeHeightMode", "WGS84");
    xml.element("wpml:waylineId", 0.0);
    xml.element("wpml:autoFlightSpeed", plan.routeSpeed);
    int groupId = 0;
    for (std::size_t i = 0; i < plan.points.size(); ++i)
        waylinePlacemark(xml, plan.points[i], i, groupId, settings);
    xml.close();  // Folder
    return xml.finish();
}

}  // namespace tq::cpl::msn
