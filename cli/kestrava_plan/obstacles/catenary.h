#pragma once

namespace tq::cpl::msn {

/// A conductor hanging between two attachment points, in the vertical plane of its span: x is
/// the horizontal distance from attachment A (x = 0, height zA) towards attachment B (x = L,
/// height zB), z the height, both in metres.
///
/// The conductor is a catenary z(x) = z0 + c (cosh((x - x0) / c) - 1) through both ends whose
/// sag, the depth below the chord at mid-span, is given. Since the real sag moves with heat and
/// load, what the clearance is measured to is its envelope: every catenary through both ends
/// with a sag from 0 to the given one. Those catenaries are nested, so the envelope is the
/// convex region between the chord and the deepest catenary.
class CatenarySpan {
public:
    /// `length` > 0, heights finite, `sag` >= 0 metres (0 is the taut chord).
    CatenarySpan(double length, double zA, double zB, double sag);

    double length() const { return length_; }
    /// The height of attachment A (x = 0).
    double heightA() const { return zA_; }
    /// The chord's height at x.
    double chord(double x) const;
    /// The deepest catenary's height at x (the chord's, for a sag of 0).
    double lowest(double x) const;
    /// The lowest height of the envelope over the span.
    double bottom() const;
    /// The distance in the span's plane from (x, z) to the envelope: 0 inside it.
    double planeDistance(double x, double z) const;

private:
    double curveDistance(double x, double z) const;
    double newtonFrom(double u, double x, double z, double lo, double hi) const;

    double length_;
    double zA_;
    double zB_;
    double c_ = 0.0;   ///< catenary parameter, metres (0 for the taut chord)
    double x0_ = 0.0;  ///< where the catenary (extended) is lowest
    double z0_ = 0.0;  ///< its height there
    double bottom_ = 0.0;  ///< its lowest height over the span
};

}  // namespace tq::cpl::msn
