#include "host/dubins.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

// The construction works with turning circles: each pose has a left and a right circle of the
// turning radius tangent to its heading. A two-arc-and-line word runs along a tangent line
// common to the start's and the end's circle; a three-arc word rolls round a third circle that
// touches both. Inside, angles are radians counter-clockwise from east (x), so a left turn
// increases the angle.

namespace tq::cpl::msn::dubins {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// Angles this close below a full turn are round-off of no turn at all.
constexpr double kAngleTolerance = 1e-9;
// Lengths this small (metres) are round-off of zero.
constexpr double kLengthTolerance = 1e-8;
// Samples this close to the end (metres) are the end itself.
constexpr double kEndTolerance = 1e-6;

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

Frame toFrame(const Pose& pose) {
    return {{pose.x, pose.y}, (90.0 - pose.heading) * kPi / 180.0};
}

Pose toPose(const Frame& frame) {
    return {frame.position.x, frame.position.y, 90.0 - frame.angle * 180.0 / kPi};
}

std::array<Letter, 3> lettersOf(Word word) {
    constexpr Letter L = Letter::Left, S = Letter::Straight, R = Letter::Right;
    switch (word) {
        case Word::LSL: return {L, S, L};
        case Word::RSR: return {R, S, R};
        case Word::LSR: return {L, S, R};
        case Word::RSL: return {R, S, L};
        case Word::RLR: return {R, L, R};
        case Word::LRL: return {L, R, L};
    }
    return {S, S, S};
}

// +1 for a left (counter-clockwise) turn, -1 for a right one.
double sense(Letter turn) { return turn == Letter::Left ? 1.0 : -1.0; }

// The angle turned through from heading `from` to heading `to` in the given sense, in [0, 2 pi).
double turnAngle(Letter turn, double from, double to) {
    double angle = std::fmod(sense(turn) * (to - from), kTwoPi);
    if (angle < 0.0) angle += kTwoPi;
    return angle > kTwoPi - kAngleTolerance ? 0.0 : angle;
}

double total(const std::array<double, 3>& lengths) { return lengths[0] + lengths[1] + lengths[2]; }

// The centre of the circle of `radius` that a vehicle at `frame` flies when turning `turn`.
Point circleCentre(const Frame& frame, double radius, Letter turn) {
    const Point toLeft{-std::sin(frame.angle), std::cos(frame.angle)};
    return frame.position + sense(turn) * radius * toLeft;
}

// The heading of a vehicle at `point` on the circle round `centre` that it flies turning `turn`.
double headingOnCircle(Point point, Point centre, Letter turn) {
    return direction(point - centre) + sense(turn) * kPi / 2.0;
}

// The frame after flying `distance` metres of one segment.
Frame advance(const Frame& frame, Letter letter, double distance, double radius) {
    if (letter == Letter::Straight) {
        const Point ahead{std::cos(frame.angle), std::sin(frame.angle)};
        return {frame.position + distance * ahead, frame.angle};
    }
    const Point centre = circleCentre(frame, radius, letter);
    const double angle = frame.angle + sense(letter) * distance / radius;
    const Point toLeft{-std::sin(angle), std::cos(angle)};
    return {centre - sense(letter) * radius * toLeft, angle};
}

// Arc, line, arc: the line is a tangent common to the start's and the end's circle, the outer one
// for turns of one sense, the crossing one for turns of opposite senses.
std::optional<std::array<double, 3>> arcLineArc(const std::array<Letter, 3>& letters,
                                                const Frame& from, const Frame& to,
                                                double radius) {
    const Letter first = letters[0], last = letters[2];
    const Point between = circleCentre(to, radius, last) - circleCentre(from, radius, first);
    const double distance = norm(between);
    double line = distance;
    double lineHeading = distance < kLengthTolerance ? from.angle : direction(between);
    if (first != last) {
        // The centres lie the line's length along it and twice the radius across it.
        const double squared = distance * distance - 4.0 * radius * radius;
        if (squared < -kLengthTolerance * radius) return std::nullopt;
        line = std::sqrt(std::max(squared, 0.0));
        lineHeading = direction(between) + sense(first) * std::atan2(2.0 * radius, line);
    }
    return std::array<double, 3>{radius * turnAngle(first, from.angle, lineHeading), line,
                                 radius * turnAngle(last, lineHeading, to.angle)};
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

// Three arcs: the start's and the end's circle of one sense joined by a middle circle of the
// other sense touching both, which needs the two centres at most four radii apart.
std::optional<std::array<double, 3>> threeArcs(const std::array<Letter, 3>& letters,
                                               const Frame& from, const Frame& to,
                                               double radius) {
    const Point start = circleCentre(from, radius, letters[0]);
    const Point end = circleCentre(to, radius, letters[2]);
    const Point between = end - start;
    const double distance = norm(between);
    if (distance < kLengthTolerance || distance > 4.0 * radius + kLengthTolerance)
        return std::nullopt;
    // The middle centre lies two radii from both centres, on either side of the line joining them.
    const double squared = 4.0 * radius * radius - distance * distance / 4.0;
    const double across = std::sqrt(std::max(squared, 0.0));
    const Point normal = (1.0 / distance) * Point{-between.y, between.x};
    const Point halfway = start + 0.5 * between;
    const auto one = rollRound(letters, from, to, start, end, halfway + across * normal, radius);
    const auto other = rollRound(letters, from, to, start, end, halfway - across * normal, radius);
    return total(one) <= total(other) ? one : other;
}

}  // namespace

Path::Path(const Pose& start, double radius, Word word, const std::array<double, 3>& lengths)
    : start_(start), radius_(radius), word_(word), lengths_(lengths) {
    const std::array<Letter, 3> letters = lettersOf(word_);
    Frame frame = toFrame(start_);
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const Point along = letters[i] == Letter::Straight
                                ? Point{std::cos(frame.angle), std::sin(frame.angle)}
                                : circleCentre(frame, radius_, letters[i]);
        segments_[i] = {frame.position.x, frame.position.y, frame.angle, along.x, along.y};
        frame = advance(frame, letters[i], lengths_[i], radius_);
    }
}

double Path::length() const { return total(lengths_); }

Pose Path::poseAt(double distance) const {
    const std::array<Letter, 3> letters = lettersOf(word_);
    double left = std::max(distance, 0.0);
    std::size_t i = 0;
    while (i + 1 < letters.size() && left > lengths_[i]) left -= lengths_[i++];
    const Segment& segment = segments_[i];
    const double flown = std::min(left, lengths_[i]);
    const Point along{segment.alongX, segment.alongY};
    if (letters[i] == Letter::Straight)
        return toPose({Point{segment.x, segment.y} + flown * along, segment.angle});
    const double angle = segment.angle + sense(letters[i]) * flown / radius_;
    const Point toLeft{-std::sin(angle), std::cos(angle)};
    return toPose({along - sense(letters[i]) * radius_ * toLeft, angle});
}

namespace {

// The segment lengths of `word` from `from` to `to`, or nothing when the word cannot join them.
std::optional<std::array<double, 3>> wordLengths(Word word, const Pose& from, const Pose& to,
                                                 double radius) {
    const std::array<Letter, 3> letters = lettersOf(word);
    const Frame start = toFrame(from), end = toFrame(to);
    return letters[1] == Letter::Straight ? arcLineArc(letters, start, end, radius)
                                          : threeArcs(letters, start, end, radius);
}

}  // namespace

std::optional<Path> wordPath(Word word, const Pose& from, const Pose& to, double radius) {
    const auto lengths = wordLengths(word, from, to, radius);
    if (!lengths) return std::nullopt;
    return Path(from, radius, word, *lengths);
}

Path shortestPath(const Pose& from, const Pose& to, double radius) {
    // Only the lengths of the candidates are compared; the path is built for the winner alone.
    Word bestWord = kWords[0];
    std::optional<std::array<double, 3>> best;
    for (const Word word : kWords) {
        const auto lengths = wordLengths(word, from, to, radius);
        if (lengths && (!best || total(*lengths) < total(*best))) {
            best = lengths;
            bestWord = word;
        }
    }
    // LSL and RSR exist for every pair of poses.
    return Path(from, radius, bestWord, *best);
}

std::size_t sampleCount(double length, double step) {
    const double end = length - kEndTolerance;
    std::size_t count = 0;
    for (double k = 1.0; k * step < end; k += 1.0) ++count;
    return count;
}

}  // namespace tq::cpl::msn::dubins
