#include "host/dubins.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

// The construction works with turning circles: each pose has a left and a right circle of the
// turning radius tangent to its heading. A two-arc-and-line word runs along a tangent line
// common to the start's and the end's circle; a three-arc word rolls round a third circle that
// touches both. Inside, angles are radians counter-clockwise from east (x), so a left turn
// increases the angle.
//
// The shortest path is found without measuring every word in full: each word first gets a lower
// bound of its length from its circles alone (square roots and products, no arc tangents), and
// the words are measured in the order of their bounds until the next bound exceeds the shortest
// length found. Measuring a word always does the same arithmetic, so the path chosen and its
// lengths are those of measuring all six.

namespace tq::cpl::msn::dubins {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kHalfPi = kPi / 2.0;
// Angles this close below a full turn are round-off of no turn at all.
constexpr double kAngleTolerance = 1e-9;
// Lengths this small (metres) are round-off of zero.
constexpr double kLengthTolerance = 1e-8;
// Samples this close to the end (metres) are the end itself.
constexpr double kEndTolerance = 1e-6;
// A lower bound of a turn angle is lowered by this much (radians) and a bound of a length by
// this share of it, far more than the round-off of either, so that a bound never exceeds the
// length that measuring the word gives.
constexpr double kBoundMargin = 1e-9;
constexpr double kBoundShare = 1.0 - 1e-12;

struct Point {
    double x;
    double y;
};

// A pose in the internal convention.
struct Frame {
    Point position;
    double angle;  // radians counter-clockwise from east
};

enum class Letter { Left, Straight, Right };

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(double k, Point a) { return {k * a.x, k * a.y}; }
double norm(Point a) { return std::sqrt(a.x * a.x + a.y * a.y); }
double direction(Point a) { return std::atan2(a.y, a.x); }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
// `a` turned a quarter turn: counter-clockwise for sense +1, clockwise for -1.
Point quarterTurn(Point a, double sense) { return sense > 0.0 ? Point{-a.y, a.x} : Point{a.y, -a.x}; }

Frame toFrame(const Pose& pose) {
    return {{pose.x, pose.y}, (90.0 - pose.heading) * kPi / 180.0};
}

Pose toPose(const Frame& frame) {
    return {frame.position.x, frame.position.y, 90.0 - frame.angle * 180.0 / kPi};
}

std::array<Letter, 3> lettersOf(Word word) {
    constexpr Letter L = Letter::Left, S = Letter::Straight, R = Letter::Right;
    // In the order of the enumeration.
    constexpr std::array<Letter, 3> kLetters[] = {{L, S, L}, {R, S, R}, {L, S, R},
                                                  {R, S, L}, {R, L, R}, {L, R, L}};
    return kLetters[static_cast<std::size_t>(word)];
}

// +1 for a left (counter-clockwise) turn, -1 for a right one.
double sense(Letter turn) { return turn == Letter::Left ? 1.0 : -1.0; }

// std::fmod(angle, 2 pi), without the library call for the angles that turns have: below two
// full turns either way one full turn is taken off, and that subtraction is exact (its operands
// lie within a factor of two of each other), as fmod's result is.
double reduceAngle(double angle) {
    if (angle >= 0.0) {
        if (angle < kTwoPi) return angle;
        if (angle < 2.0 * kTwoPi) return angle - kTwoPi;
    } else {
        if (angle > -kTwoPi) return angle;
        // A zero result keeps the sign of the angle, as fmod's does.
        if (angle > -2.0 * kTwoPi) return angle == -kTwoPi ? -0.0 : angle + kTwoPi;
    }
    return std::fmod(angle, kTwoPi);
}

// The angle turned through from heading `from` to heading `to` in the given sense, in [0, 2 pi).
double turnAngle(Letter turn, double from, double to) {
    double angle = reduceAngle(sense(turn) * (to - from));
    if (angle < 0.0) angle += kTwoPi;
    return angle > kTwoPi - kAngleTolerance ? 0.0 : angle;
}

// A lower bound of turnAngle(turn, from, to) for the headings along the unit vectors `from` and
// `to`, from their dot and cross products. In each quarter turn the angle past the quarter, phi,
// is at least asin's series to the fifth power of sin phi and at least pi/2 (1 - cos phi)
// (asin is convex on [0, 1]); the bound is continuous across the quarters, so round-off in the
// products moves it by round-off only. A turn just short of a full one counts as none.
inline double turnBound(Letter turn, Point from, Point to) {
    const double c = dot(from, to);
    const double s = sense(turn) * cross(from, to);
    double quarters = 0.0, sinPhi = s, cosPhi = c;
    if (s >= 0.0) {
        if (c < 0.0) quarters = 1.0, sinPhi = -c, cosPhi = s;
    } else if (c < 0.0) {
        quarters = 2.0, sinPhi = -s, cosPhi = -c;
    } else {
        // Within about 1e-6 rad of a full turn the angle may be round-off of no turn.
        if (s > -1e-6) return 0.0;
        quarters = 3.0, sinPhi = c, cosPhi = -s;
    }
    const double t = std::min(std::max(sinPhi, 0.0), 1.0);
    const double t2 = t * t;
    const double bySine = t * (1.0 + t2 * (1.0 / 6.0 + t2 * (3.0 / 40.0)));
    const double byCosine = kHalfPi * (1.0 - std::min(std::max(cosPhi, 0.0), 1.0));
    return std::max(quarters * kHalfPi + std::max(bySine, byCosine) - kBoundMargin, 0.0);
}

double total(const std::array<double, 3>& lengths) { return lengths[0] + lengths[1] + lengths[2]; }

// The heading of a vehicle at `point` on the circle round `centre` that it flies turning `turn`.
double headingOnCircle(Point point, Point centre, Letter turn) {
    return direction(point - centre) + sense(turn) * kPi / 2.0;
}

// A pose with what every word asks of it: its unit heading and the centres of its two circles.
struct End {
    Frame frame;
    Point ahead;  // unit vector along the heading
    Point left;   // centre of the left circle
    Point right;  // centre of the right circle

    Point centre(Letter turn) const { return turn == Letter::Left ? left : right; }
};

End endOf(const Pose& pose, double radius) {
    End end;
    end.frame = toFrame(pose);
    const double sine = std::sin(end.frame.angle), cosine = std::cos(end.frame.angle);
    const Point toLeft{-sine, cosine};
    end.ahead = {cosine, sine};
    // The centre of the circle that a vehicle at the pose flies turning either way.
    end.left = end.frame.position + sense(Letter::Left) * radius * toLeft;
    end.right = end.frame.position + sense(Letter::Right) * radius * toLeft;
    return end;
}

// One word between two poses: whether it exists, a lower bound of its length, and the geometry
// that measuring it starts from. Only the members of its kind of word are set (a turn asks for
// six of these, so none is filled in beforehand).
struct Candidate {
    std::array<Letter, 3> letters;
    bool exists;
    double bound;
    // Arc, line, arc: the vector between the two circle centres and its length, and the line.
    Point between;
    double distance;
    double line;
    // Three arcs: the two circle centres, the two middle centres and a bound for each.
    Point start, end;
    std::array<Point, 2> middle;
    std::array<double, 2> middleBound;
};

// Arc, line, arc: the line is a tangent common to the start's and the end's circle, the outer one
// for turns of one sense, the crossing one for turns of opposite senses.
void prepareArcLineArc(Candidate& word, const End& from, const End& to, double radius) {
    const Letter first = word.letters[0], last = word.letters[2];
    word.between = to.centre(last) - from.centre(first);
    word.distance = norm(word.between);
    word.line = word.distance;
    word.exists = false;
    word.bound = 0.0;
    if (first != last) {
        // The centres lie the line's length along it and twice the radius across it.
        const double squared = word.distance * word.distance - 4.0 * radius * radius;
        if (squared < -kLengthTolerance * radius) return;
        word.line = std::sqrt(std::max(squared, 0.0));
    }
    word.exists = true;
    // The line's direction; for opposite senses turned off the line between the centres by the
    // angle whose cosine is the line's length over the centres' distance (and whose sine is two
    // radii over it; a line of no length is a quarter turn off).
    Point along = from.ahead;
    if (word.distance >= kLengthTolerance) {
        const double inverse = 1.0 / word.distance;
        along = inverse * word.between;
        if (first != last) {
            const bool quarter = word.line == 0.0;
            const Point turned = quarterTurn(along, sense(first));
            along = (quarter ? 0.0 : word.line * inverse) * along +
                    (quarter ? 1.0 : 2.0 * radius * inverse) * turned;
        }
    } else if (first != last) {
        word.bound = word.line * kBoundShare;
        return;
    }
    const double arcs = turnBound(first, from.ahead, along) + turnBound(last, along, to.ahead);
    word.bound = (word.line + radius * arcs) * kBoundShare;
}

std::array<double, 3> measureArcLineArc(const Candidate& word, const End& from, const End& to,
                                        double radius) {
    const Letter first = word.letters[0], last = word.letters[2];
    const double lineHeading =
        first != last ? direction(word.between) + sense(first) * std::atan2(2.0 * radius, word.line)
        : word.distance < kLengthTolerance ? from.frame.angle
                                           : direction(word.between);
    return {radius * turnAngle(first, from.frame.angle, lineHeading), word.line,
            radius * turnAngle(last, lineHeading, to.frame.angle)};
}

// Three arcs: the start's and the end's circle of one sense joined by a middle circle of the
// other sense touching both, which needs the two centres at most four radii apart.
void prepareThreeArcs(Candidate& word, const End& from, const End& to, double radius) {
    word.start = from.centre(word.letters[0]);
    word.end = to.centre(word.letters[2]);
    const Point between = word.end - word.start;
    const double distance = norm(between);
    word.exists = false;
    word.bound = 0.0;
    if (distance < kLengthTolerance || distance > 4.0 * radius + kLengthTolerance) return;
    word.exists = true;
    // The middle centre lies two radii from both centres, on either side of the line joining them.
    const double squared = 4.0 * radius * radius - distance * distance / 4.0;
    const double across = std::sqrt(std::max(squared, 0.0));
    const Point normal = (1.0 / distance) * Point{-between.y, between.x};
    const Point halfway = word.start + 0.5 * between;
    word.middle = {halfway + across * normal, halfway - across * normal};
    // The path turns onto the middle circle where the two circles touch, heading a quarter turn
    // off the line between their centres, and off it again likewise. The middle centre lies two
    // radii from both other centres (to round-off, which the bounds' margin covers).
    const Letter outer = word.letters[0], inner = word.letters[1];
    const double perDiameter = 1.0 / (2.0 * radius);
    for (std::size_t i = 0; i < 2; ++i) {
        const Point entry = quarterTurn(perDiameter * (word.middle[i] - word.start), sense(outer));
        const Point exit = quarterTurn(perDiameter * (word.middle[i] - word.end), sense(outer));
        const double arcs = turnBound(outer, from.ahead, entry) + turnBound(inner, entry, exit) +
                            turnBound(outer, exit, to.ahead);
        word.middleBound[i] = radius * arcs * kBoundShare;
    }
    word.bound = std::min(word.middleBound[0], word.middleBound[1]);
}

// The segment lengths when rolling round a middle circle centred at `middle`, which touches the
// start's and the end's circle (centres `start`, `end`) halfway between the centres.
std::array<double, 3> rollRound(const std::array<Letter, 3>& letters, const Frame& from,
                                const Frame& to, Point start, Point end, Point middle,
                                double radius) {
    const Letter outer = letters[0], inner = letters[1];
    const double entry = headingOnCircle(0.5 * (start + middle), start, outer);
    const double exit = headingOnCircle(0.5 * (middle + end), end, outer);
    return {radius * turnAngle(outer, from.angle, entry),
            radius * turnAngle(inner, entry, exit),
            radius * turnAngle(outer, exit, to.angle)};
}

// The shorter of the two ways round; on equal lengths the first middle centre's. The other way
// is not measured when its bound already exceeds the first one measured.
std::array<double, 3> measureThreeArcs(const Candidate& word, const End& from, const End& to,
                                       double radius) {
    const auto roll = [&](std::size_t i) {
        return rollRound(word.letters, from.frame, to.frame, word.start, word.end, word.middle[i],
                         radius);
    };
    const std::size_t first = word.middleBound[1] < word.middleBound[0] ? 1 : 0;
    const std::array<double, 3> measured = roll(first);
    if (word.middleBound[1 - first] > total(measured)) return measured;
    const std::array<double, 3> one = first == 0 ? measured : roll(0);
    const std::array<double, 3> other = first == 1 ? measured : roll(1);
    return total(one) <= total(other) ? one : other;
}

void prepare(Candidate& candidate, Word word, const End& from, const End& to, double radius) {
    candidate.letters = lettersOf(word);
    if (candidate.letters[1] == Letter::Straight) {
        prepareArcLineArc(candidate, from, to, radius);
    } else {
        prepareThreeArcs(candidate, from, to, radius);
    }
}

std::array<double, 3> measure(const Candidate& word, const End& from, const End& to,
                              double radius) {
    return word.letters[1] == Letter::Straight ? measureArcLineArc(word, from, to, radius)
                                               : measureThreeArcs(word, from, to, radius);
}

// The frame after flying `distance` metres of one segment, given the sine and cosine of the
// frame's angle; writes the sine and cosine of the angle reached.
Frame advance(const Frame& frame, double& sine, double& cosine, Letter letter, double distance,
              double radius) {
    if (letter == Letter::Straight) {
        const Point ahead{cosine, sine};
        return {frame.position + distance * ahead, frame.angle};
    }
    const Point centre = frame.position + sense(letter) * radius * Point{-sine, cosine};
    const double angle = frame.angle + sense(letter) * distance / radius;
    sine = std::sin(angle);
    cosine = std::cos(angle);
    const Point toLeft{-sine, cosine};
    return {centre - sense(letter) * radius * toLeft, angle};
}

// The sine and cosine of `angle`: for the angles within a radian either way that sampling an
// arc mostly asks for, from their Taylor series (to the 17th and 16th power, within 2e-16 of
// the library's), otherwise from the library.
void sineAndCosine(double angle, double& sine, double& cosine) {
    if (!(std::abs(angle) <= 1.0)) {
        sine = std::sin(angle);
        cosine = std::cos(angle);
        return;
    }
    const double a2 = angle * angle;
    double s = 1.0 / 355687428096000.0, c = 1.0 / 20922789888000.0;  // 1/17!, 1/16!
    constexpr double kSineTerms[] = {-1.0 / 1307674368000.0, 1.0 / 6227020800.0,
                                     -1.0 / 39916800.0,      1.0 / 362880.0,
                                     -1.0 / 5040.0,          1.0 / 120.0,
                                     -1.0 / 6.0,             1.0};
    constexpr double kCosineTerms[] = {-1.0 / 87178291200.0, 1.0 / 479001600.0,
                                       -1.0 / 3628800.0,     1.0 / 40320.0,
                                       -1.0 / 720.0,         1.0 / 24.0,
                                       -1.0 / 2.0,           1.0};
    for (const double term : kSineTerms) s = s * a2 + term;
    for (const double term : kCosineTerms) c = c * a2 + term;
    sine = s * angle;
    cosine = c;
}

}  // namespace

Path::Path(const Pose& start, double radius, Word word, const std::array<double, 3>& lengths)
    : Path(start, std::sin(toFrame(start).angle), std::cos(toFrame(start).angle), radius, word,
           lengths) {}

Path::Path(const Pose& start, double sine, double cosine, double radius, Word word,
           const std::array<double, 3>& lengths)
    : start_(start), radius_(radius), word_(word), lengths_(lengths) {
    const std::array<Letter, 3> letters = lettersOf(word_);
    Frame frame = toFrame(start_);
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const bool straight = letters[i] == Letter::Straight;
        const Point along = straight ? Point{cosine, sine}
                                     : frame.position + sense(letters[i]) * radius_ *
                                                            Point{-sine, cosine};
        segments_[i] = {frame.position.x, frame.position.y, frame.angle, along.x, along.y,
                        straight ? 0.0 : sense(letters[i]), sine, cosine};
        // Where the last segment ends is not kept.
        if (i + 1 < letters.size())
            frame = advance(frame, sine, cosine, letters[i], lengths_[i], radius_);
    }
}

double Path::length() const { return total(lengths_); }

const Path::Segment& Path::segmentAt(double distance, double& flown) const {
    double left = std::max(distance, 0.0);
    std::size_t i = 0;
    while (i + 1 < lengths_.size() && left > lengths_[i]) left -= lengths_[i++];
    flown = std::min(left, lengths_[i]);
    return segments_[i];
}

void Path::positionAt(double distance, double& x, double& y) const {
    double flown = 0.0;
    const Segment& segment = segmentAt(distance, flown);
    if (segment.sense == 0.0) {
        x = segment.x + flown * segment.alongX;
        y = segment.y + flown * segment.alongY;
        return;
    }
    const double angle = segment.angle + segment.sense * flown / radius_;
    const double offset = segment.sense * radius_;
    x = segment.alongX - offset * -std::sin(angle);
    y = segment.alongY - offset * std::cos(angle);
}

void Path::samplePositions(double step, std::size_t first, std::size_t count, double* xy) const {
    // Samples turned from their predecessor at most this many times in a row before a sine and
    // cosine are taken afresh, which keeps the round-off that turning adds up negligible.
    constexpr std::size_t kLongestTurnedRun = 256;
    const Segment* previous = nullptr;
    std::size_t run = 0;
    double sine = 0.0, cosine = 0.0;
    // The angle of one step along an arc, turned left; a right arc turns it the other way.
    const double stepAngle = step / radius_;
    const double leftStepSine = std::sin(stepAngle), stepCosine = std::cos(stepAngle);
    for (std::size_t n = 0; n < count; ++n, xy += 2) {
        const double distance = static_cast<double>(first + n) * step;
        double flown = 0.0;
        const Segment& segment = segmentAt(distance, flown);
        const std::size_t index = static_cast<std::size_t>(&segment - segments_.data());
        if (segment.sense == 0.0) {
            xy[0] = segment.x + flown * segment.alongX;
            xy[1] = segment.y + flown * segment.alongY;
            previous = nullptr;
            continue;
        }
        // A sample at the end of the path stands still; the arc is not turned on past it.
        const bool clamped = flown == lengths_[index];
        if (&segment == previous && !clamped && run < kLongestTurnedRun) {
            const double stepSine = segment.sense * leftStepSine;
            const double turnedSine = sine * stepCosine + cosine * stepSine;
            cosine = cosine * stepCosine - sine * stepSine;
            sine = turnedSine;
            ++run;
        } else {
            // The first sample on an arc: the arc's start turned by the angle flown along it.
            const double turned = segment.sense * flown / radius_;
            double turnedSine = 0.0, turnedCosine = 0.0;
            sineAndCosine(turned, turnedSine, turnedCosine);
            sine = segment.sine * turnedCosine + segment.cosine * turnedSine;
            cosine = segment.cosine * turnedCosine - segment.sine * turnedSine;
            previous = clamped ? nullptr : &segment;
            run = 0;
        }
        const double offset = segment.sense * radius_;
        xy[0] = segment.alongX + offset * sine;
        xy[1] = segment.alongY - offset * cosine;
    }
}

Pose Path::poseAt(double distance) const {
    double flown = 0.0;
    const Segment& segment = segmentAt(distance, flown);
    const double angle =
        segment.sense == 0.0 ? segment.angle : segment.angle + segment.sense * flown / radius_;
    Frame frame{{0.0, 0.0}, angle};
    positionAt(distance, frame.position.x, frame.position.y);
    return toPose(frame);
}

std::optional<Path> wordPath(Word word, const Pose& from, const Pose& to, double radius) {
    const End start = endOf(from, radius), end = endOf(to, radius);
    Candidate candidate;
    prepare(candidate, word, start, end, radius);
    if (!candidate.exists) return std::nullopt;
    return Path(from, start.ahead.y, start.ahead.x, radius, word,
                measure(candidate, start, end, radius));
}

Path shortestPath(const Pose& from, const Pose& to, double radius) {
    const End start = endOf(from, radius), end = endOf(to, radius);
    std::array<Candidate, kWords.size()> candidates;
    bool bounded = true;
    for (std::size_t i = 0; i < kWords.size(); ++i) {
        prepare(candidates[i], kWords[i], start, end, radius);
        bounded = bounded && std::isfinite(candidates[i].bound);
    }
    // By bound, ties in the order of kWords: an insertion sort of six.
    std::array<std::size_t, kWords.size()> order{0, 1, 2, 3, 4, 5};
    if (bounded) {
        for (std::size_t i = 1; i < order.size(); ++i) {
            const std::size_t word = order[i];
            std::size_t j = i;
            for (; j > 0 && candidates[word].bound < candidates[order[j - 1]].bound; --j)
                order[j] = order[j - 1];
            order[j] = word;
        }
    }

    // The shortest word; on equal lengths the one earlier in kWords. Without finite bounds every
    // word is measured in kWords order.
    std::size_t best = kWords.size();
    std::array<double, 3> bestLengths{};
    double bestTotal = std::numeric_limits<double>::infinity();
    for (const std::size_t i : order) {
        const Candidate& candidate = candidates[i];
        if (!candidate.exists) continue;
        if (bounded && best != kWords.size() && candidate.bound > bestTotal) break;
        const std::array<double, 3> lengths = measure(candidate, start, end, radius);
        const double length = total(lengths);
        if (best == kWords.size() || length < bestTotal || (length == bestTotal && i < best)) {
            best = i;
            bestLengths = lengths;
            bestTotal = length;
        }
    }
    // LSL and RSR exist for every pair of poses.
    return Path(from, start.ahead.y, start.ahead.x, radius, kWords[best], bestLengths);
}

std::size_t sampleCount(double length, double step) {
    const double end = length - kEndTolerance;
    std::size_t count = 0;
    for (double k = 1.0; k * step < end; k += 1.0) ++count;
    return count;
}

}  // namespace tq::cpl::msn::dubins
