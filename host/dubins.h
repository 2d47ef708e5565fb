#pragma once

// Shortest paths of bounded curvature in a plane (Dubins paths): arcs of one turning radius and
// straight lines between two poses. Internal to the host library; not part of its interface.

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace tq::cpl::msn::dubins {

/// A position and heading in a local plane: x east and y north in metres, heading in degrees
/// clockwise from north (the y axis).
struct Pose {
    double x = 0.0;        ///< metres east
    double y = 0.0;        ///< metres north
    double heading = 0.0;  ///< degrees clockwise from north, any value (taken modulo 360)
};

/// The six candidate shapes: L a left arc, R a right arc, S a straight line, in flight order.
enum class Word { LSL, RSR, LSR, RSL, RLR, LRL };

/// All six words, in the order in which ties are broken.
constexpr std::array<Word, 6> kWords{Word::LSL, Word::RSR, Word::LSR,
                                     Word::RSL, Word::RLR, Word::LRL};

/// A path of three segments that leaves `start()` and follows its word's letters.
class Path {
public:
    /// A path of `word` from `start` with arcs of `radius` metres (positive) and the three
    /// segment lengths in metres (each at least 0; an arc's length is its radius times its angle).
    Path(const Pose& start, double radius, Word word, const std::array<double, 3>& lengths);

    /// The pose the path leaves from.
    const Pose& start() const { return start_; }
    /// The turning radius of its arcs, metres.
    double radius() const { return radius_; }
    /// Its shape.
    Word word() const { return word_; }
    /// The length of each segment in flight order, metres.
    const std::array<double, 3>& segmentLengths() const { return lengths_; }
    /// The total length, metres.
    double length() const;

    /// The pose `distance` metres along the path; distances outside [0, length()] are clamped.
    Pose poseAt(double distance) const;
    /// The position of poseAt(distance), without working out its heading.
    void positionAt(double distance, double& x, double& y) const;
    /// The positions at the `count` distances (first + k) * step for k = 0 .. count - 1, as x, y
    /// pairs into `xy` (2 count values): positionAt's to well below a micrometre, for a fraction
    /// of its cost (along an arc each sample's direction from the centre is the previous one's
    /// turned by the step's angle, instead of a sine and a cosine for each).
    void samplePositions(double step, std::size_t first, std::size_t count, double* xy) const;

private:
    friend std::optional<Path> wordPath(Word word, const Pose& from, const Pose& to,
                                        double radius);
    friend Path shortestPath(const Pose& from, const Pose& to, double radius);
    /// The path as the public constructor makes it, given the sine and cosine of the start's
    /// angle in the internal convention (which finding the path has worked out already).
    Path(const Pose& start, double sine, double cosine, double radius, Word word,
         const std::array<double, 3>& lengths);

    Pose start_;
    double radius_;
    Word word_;
    std::array<double, 3> lengths_;
    // Each segment's start in the internal convention (x east, y north, angle in radians
    // counter-clockwise from east) and what it runs along: an arc's centre, a line's unit
    // direction. Sampling a turn asks for many poses, so these are worked out once.
    struct Segment {
        double x, y, angle;
        double alongX, alongY;
        double sense;  ///< +1 a left arc, -1 a right arc, 0 a line
        double sine, cosine;  ///< of the angle
    };
    std::array<Segment, 3> segments_;

    /// The segment that holds `distance` and how far along it the distance lies.
    const Segment& segmentAt(double distance, double& flown) const;
};

/// The path of one word from `from` to `to` with arcs of `radius` metres (positive, finite), or
/// nothing when that word cannot join the two poses. Of the two three-arc paths of a word the
/// shorter one is given.
std::optional<Path> wordPath(Word word, const Pose& from, const Pose& to, double radius);

/// The shortest path from `from` to `to` with arcs of `radius` metres (positive, finite); on equal
/// lengths the word earlier in kWords wins. Two-arc-and-line words always exist, so there is one.
Path shortestPath(const Pose& from, const Pose& to, double radius);

/// How many samples a path of `length` metres has when it is sampled every `step` metres
/// (positive, finite): at step, 2 step, ... short of the end. Neither end is included; a distance
/// within a micrometre of the end counts as the end.
std::size_t sampleCount(double length, double step);

}  // namespace tq::cpl::msn::dubins
