#include "cli/kestrava_plan/obstacles/catenary.h"

#include <algorithm>
#include <cmath>

#include "cli/kestrava_plan/obstacles/golden_section.h"

namespace tq::cpl::msn {
namespace {

// sqrt(x^2 + y^2) without std::hypot's care for overflow, which costs a third of a distance:
// lengths here are metres on Earth.
double planeLength(double x, double y) { return std::sqrt(x * x + y * y); }

struct Shape {
    double x0;
    double z0;
};

// The catenary of parameter c through (0, zA) and (L, zB).
Shape fit(double c, double length, double zA, double zB) {
    const double x0 =
        length / 2.0 - c * std::asinh((zB - zA) / (2.0 * c * std::sinh(length / (2.0 * c))));
    return {x0, zA - c * (std::cosh(x0 / c) - 1.0)};
}

double height(double c, const Shape& shape, double x) {
    return shape.z0 + c * (std::cosh((x - shape.x0) / c) - 1.0);
}

double midSag(double c, double length, double zA, double zB) {
    return (zA + zB) / 2.0 - height(c, fit(c, length, zA, zB), length / 2.0);
}

// The parameter whose catenary sags `sag` at mid-span: the sag falls as c grows, so bisect on
// log c between a deep and a nearly taut curve.
double solveParameter(double length, double zA, double zB, double sag) {
    double lo = std::log(length * 1e-3);
    double hi = std::log(length * 1e6);
    for (int i = 0; i < 200 && hi - lo > 1e-13; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (midSag(std::exp(mid), length, zA, zB) > sag)
            lo = mid;
        else
            hi = mid;
    }
    return std::exp(0.5 * (lo + hi));
}

double segmentDistance(double px, double pz, double ax, double az, double bx, double bz) {
    const double dx = bx - ax;
    const double dz = bz - az;
    const double t =
        std::clamp(((px - ax) * dx + (pz - az) * dz) / (dx * dx + dz * dz), 0.0, 1.0);
    return planeLength(px - ax - t * dx, pz - az - t * dz);
}

}  // namespace

CatenarySpan::CatenarySpan(double length, double zA, double zB, double sag)
    : length_(length), zA_(zA), zB_(zB) {
    if (sag <= 0.0) return;
    c_ = solveParameter(length_, zA_, zB_, sag);
    const Shape shape = fit(c_, length_, zA_, zB_);
    x0_ = shape.x0;
    z0_ = shape.z0;
    bottom_ = lowest(std::clamp(x0_, 0.0, length_));
}

double CatenarySpan::chord(double x) const { return zA_ + (zB_ - zA_) * x / length_; }

double CatenarySpan::lowest(double x) const {
    if (c_ <= 0.0) return chord(x);
    return z0_ + c_ * (std::cosh((x - x0_) / c_) - 1.0);
}

double CatenarySpan::bottom() const { return c_ <= 0.0 ? std::min(zA_, zB_) : bottom_; }

double CatenarySpan::planeDistance(double x, double z) const {
    const double chordDistance = segmentDistance(x, z, 0.0, zA_, length_, zB_);
    if (c_ <= 0.0) return chordDistance;
    // Above the chord's line the envelope, which lies below it, is nearest on the chord.
    if (z >= chord(x)) return chordDistance;
    if (x >= 0.0 && x <= length_ && z >= lowest(x)) return 0.0;
    return std::min(chordDistance, curveDistance(x, z));
}

// The distance to the deepest catenary between the attachments: the best of a coarse sampling,
// polished by Newton's method on the squared distance's derivative within the samples around
// it (golden-section search where Newton leaves them).
double CatenarySpan::curveDistance(double x, double z) const {
    constexpr int kSamples = 12;
    const auto squared = [&](double u) {
        const double dz = lowest(u) - z;
        return (u - x) * (u - x) + dz * dz;
    };
    // Below the whole curve the squared distance is convex along it: Newton's method alone.
    if (z < bottom_) return std::sqrt(squared(newtonFrom(std::clamp(x, 0.0, length_), x, z, 0.0,
                                                          length_)));
    const double step = length_ / kSamples;
    int best = 0;
    double bestValue = squared(0.0);
    for (int i = 1; i <= kSamples; ++i) {
        const double value = squared(i * step);
        if (value < bestValue) {
            bestValue = value;
            best = i;
        }
    }
    const double lo = std::max(0.0, (best - 1) * step);
    const double hi = std::min(length_, (best + 1) * step);
    double u = newtonFrom(best * step, x, z, lo, hi);
    if (std::isnan(u)) u = goldenMinimum(squared, lo, hi, 1e-6).at;
    return std::sqrt(std::min(bestValue, squared(u)));
}

// Newton's method on the derivative of the squared distance from (x, z) to the deepest
// catenary, from `u` within [lo, hi]; NaN where the squared distance is not convex there.
double CatenarySpan::newtonFrom(double u, double x, double z, double lo, double hi) const {
    for (int i = 0; i < 12; ++i) {
        const double a = (u - x0_) / c_;
        const double slope = std::sinh(a);
        const double cosine = std::cosh(a);
        const double dz = z0_ + c_ * (cosine - 1.0) - z;
        const double gradient = (u - x) + dz * slope;
        const double second = 1.0 + slope * slope + dz * cosine / c_;
        if (!(second > 0.0)) return std::nan("");
        const double next = std::clamp(u - gradient / second, lo, hi);
        if (std::abs(next - u) < 1e-7) return next;
        u = next;
    }
    return u;
}

}  // namespace tq::cpl::msn
