#include "route/camera.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "planner/kestrava_planner.h"
#include "route/params.h"

namespace tq::cpl::msn {

// Defined in this order: each constant is initialised from the ones above it. The width is the
// shortest focal length times the tangent of the half field of view, doubled.
const double kSensorWidth = std::tan(0.555887366760194) * 4.3 * 2.0;
const double kSensorHeight = kSensorWidth / 1920.0 * 1080.0;
const double kPixelPitch = kSensorWidth / 1920.0;

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kShortestFocalLength = 4.3;  // millimetres
constexpr double kFocalLengthStep = 0.5;      // millimetres
// The search ends at the first focal length at or past this one (millimetres).
constexpr double kLongestFocalLength = 129.0;
// A focal length is chosen when the object imaged over the required pixels is smaller than this.
constexpr double kLargestObjectSize = 2.0;
constexpr double kReferenceImageSize = 640.0;  // pixels across the reference image
// Flight lines are spaced at this share of the footprint width, so neighbours overlap.
constexpr double kFlightPathGapShare = 0.9;

/// Fills in the footprint width and object size at the focal length already set in `choice`.
void measureFootprint(double lookAngle, double height, double requiredPixels,
                      FocalLengthChoice& choice) {
    const double f = choice.focalLength;
    const double halfAcross = std::atan2(kSensorWidth * 0.5, f);
    const double halfAlong = std::atan2(kSensorHeight * 0.5, f);
    const double nearAngle = lookAngle - halfAlong;
    const double width = 2.0 * height * std::tan(halfAcross) / std::cos(nearAngle);
    // The far edge is placed as far beyond the centre as the near edge lies before it.
    const double farDistance = std::tan(lookAngle) * height +
                               (std::tan(lookAngle) - std::tan(nearAngle)) * height;
    const double slantRange = std::sqrt(std::pow(farDistance, 2) + std::pow(height, 2) +
                                        std::pow(width * 0.5, 2));
    choice.footprintWidth = width;
    choice.objectSize = slantRange * requiredPixels * kPixelPitch / f;
}

}  // namespace

double initialLookAngle(double eulerMax, double height, double uavSpeed, double stareTime) {
    const double gimbalLimitDistance = std::tan((90.0 - eulerMax) * kRadiansPerDegree) * height;
    return std::atan2(gimbalLimitDistance + uavSpeed * stareTime, height);
}

double requiredPixelCount(int imagingPixel) {
    const std::int64_t pixels = imagingPixel;
    const double along = static_cast<double>(pixels * 1080) / kReferenceImageSize;
    const double across = static_cast<double>(pixels * 1920) / kReferenceImageSize;
    return std::min(along, across);
}

FocalLengthChoice chooseFocalLength(double lookAngle, double height, double requiredPixels) {
    FocalLengthChoice choice;
    choice.focalLength = kShortestFocalLength;
    for (;;) {
        choice.focalLength = choice.focalLength + kFocalLengthStep;
        ++choice.steps;
        measureFootprint(lookAngle, height, requiredPixels, choice);
        if (choice.objectSize < kLargestObjectSize) break;
        if (choice.focalLength >= kLongestFocalLength) break;
    }
    return choice;
}

std::unordered_map<std::string, double> KestravaPlanner::initParams(const Target& target) {
    double focalLength = 0.0;
    return imagingParams(target, focalLength);
}

std::unordered_map<std::string, double> KestravaPlanner::imagingParams(const Target& target,
                                                                       double& focalLength) {
    const PropertyMap params = target.properties();
    const double stareTime = getCustomParamWithDefault(params, "stareTime", 3.0);
    const double transTime = getCustomParamWithDefault(params, "transTime", 2.0);
    const double uavSpeed = getCustomParamWithDefault(params, "uavSpeed", 18.0);
    const double eulerMax = getCustomParamWithDefault(params, "eulerMax", 50.0);
    const double height = target.relativeHeight();
    const double lookAngle = initialLookAngle(eulerMax, height, uavSpeed, stareTime);
    const int imagingPixel = getCustomParamWithDefault(params, "imagingPixel", 24);
    const FocalLengthChoice choice =
        chooseFocalLength(lookAngle, height, requiredPixelCount(imagingPixel));
    focalLength = choice.focalLength;
    return {
        {"flightPathGap", kFlightPathGapShare * choice.footprintWidth},
        {"starePointGap", (transTime + stareTime) * uavSpeed},
        {"stareLength", std::tan(lookAngle) * height},
        {"initTheta", lookAngle},
        {"stareTime", stareTime},
        {"transTime", transTime},
    };
}

}  // namespace tq::cpl::msn
