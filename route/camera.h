#pragma once

namespace tq::cpl::msn {

// The zoom camera: a 1920 × 1080 pixel image whose shortest focal length, 4.3 mm, sees
// 0.555887366760194 rad (31.85°) either side of the optical axis across the image. The three
// constants are computed when the library is loaded, each from the ones before it.

/// Sensor width across the image, in millimetres (about 5.3426).
extern const double kSensorWidth;
/// Sensor height along the image, in millimetres: kSensorWidth / 1920 × 1080 (about 3.0052).
extern const double kSensorHeight;
/// Size of one pixel on the sensor, in millimetres: kSensorWidth / 1920 (about 0.0027826).
extern const double kPixelPitch;

/// The look angle, in radians from the vertical, at which a stare begins: the line of sight at
/// the gimbal limit `eulerMax` (degrees above the horizontal) from `height`, pushed out by the
/// distance flown at `uavSpeed` during `stareTime`.
double initialLookAngle(double eulerMax, double height, double uavSpeed, double stareTime);

/// The number of full-image pixels (of 1080 along, 1920 across) that match `imagingPixel`
/// pixels of a 640-pixel reference image: the smaller of the two scalings. The products are
/// taken in 64-bit integers, so no value of `imagingPixel` overflows.
double requiredPixelCount(int imagingPixel);

/// The focal length chosen for a look angle and the footprint it gives.
struct FocalLengthChoice {
    double focalLength = 0.0;     ///< millimetres, the last focal length tried
    double footprintWidth = 0.0;  ///< ground width of the image at its near edge, unit of height
    double objectSize = 0.0;      ///< size, at the range of the footprint's far corner, of an
                                  ///< object imaged over the required pixel count, unit of height
    int steps = 0;                ///< focal lengths tried: 1 (4.8 mm) to 250 (129.3 mm)
};

/// Tries focal lengths 4.8, 5.3, … mm and stops at the first one at which an object imaged over
/// `requiredPixels` pixels at the far corner of the footprint is smaller than 2, or at the first
/// one of 129 mm or more when none is. `lookAngle` is in radians from the vertical, `height` in
/// the length unit of the results. NaN inputs run all 250 steps.
FocalLengthChoice chooseFocalLength(double lookAngle, double height, double requiredPixels);

}  // namespace tq::cpl::msn
