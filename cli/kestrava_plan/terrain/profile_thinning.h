#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "cli/kestrava_plan/terrain/terrain_profile.h"

namespace tq::cpl::msn {

/// Keeps a bounded number of a route's profile samples for drawing, added in order of distance.
/// When more samples come than may be kept, the route is cut into maxSamples / 2 equal stretches
/// of distance and each keeps its sample of least clearance (so the route's least clearance is
/// always kept, and the terrain's peaks) and its first sample of unknown terrain (so the gaps
/// stay visible).
class SampleThinner {
public:
    /// For `total` samples over `length` metres of route, keeping at most `maxSamples` (at
    /// least 2).
    SampleThinner(std::size_t total, double length, std::size_t maxSamples);

    /// Adds the next sample; its distance is not less than the last one's.
    void add(const ProfileSample& sample);
    /// The samples kept, in order of distance.
    std::vector<ProfileSample> take();

private:
    struct Stretch {
        std::optional<ProfileSample> least;
        std::optional<ProfileSample> unknown;
    };

    std::size_t stretchOf(double distance) const;

    double length_;
    bool keepAll_;
    std::vector<ProfileSample> all_;
    std::vector<Stretch> stretches_;
};

}  // namespace tq::cpl::msn
