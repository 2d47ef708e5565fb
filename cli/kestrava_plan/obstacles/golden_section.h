#pragma once

#include <cmath>

namespace tq::cpl::msn {

/// Where a function of one variable is least on an interval, and its value there.
struct Minimum {
    double at = 0.0;
    double value = 0.0;
};

/// The least value of `f` on [lo, hi] by golden-section search, down to an interval of
/// `tolerance` (same unit as lo and hi): exact for a function that is unimodal there (such as
/// the distance from a point moving along a segment to a convex set); for any other, one local
/// minimum. The ends are compared too, so a minimum at an end is found exactly.
template <class F>
Minimum goldenMinimum(const F& f, double lo, double hi, double tolerance) {
    constexpr double kRatio = 0.6180339887498949;
    Minimum best{lo, f(lo)};
    const double atHi = f(hi);
    if (atHi < best.value) best = {hi, atHi};
    double a = lo;
    double b = hi;
    double x1 = b - kRatio * (b - a);
    double x2 = a + kRatio * (b - a);
    double f1 = f(x1);
    double f2 = f(x2);
    while (b - a > tolerance) {
        if (f1 <= f2) {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - kRatio * (b - a);
            f1 = f(x1);
        } else {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + kRatio * (b - a);
            f2 = f(x2);
        }
    }
    const Minimum inner = f1 <= f2 ? Minimum{x1, f1} : Minimum{x2, f2};
    return inner.value < best.value ? inner : best;
}

}  // namespace tq::cpl::msn
