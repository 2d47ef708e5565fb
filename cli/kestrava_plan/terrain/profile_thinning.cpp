#include "cli/kestrava_plan/terrain/profile_thinning.h"

#include <algorithm>
#include <cmath>

namespace tq::cpl::msn {
namespace {

double clearanceOf(const ProfileSample& s) { return s.altitude - *s.terrainHeight; }

}  // namespace

SampleThinner::SampleThinner(std::size_t total, double length, std::size_t maxSamples)
    : length_(length), keepAll_(total <= std::max<std::size_t>(maxSamples, 2)) {
    if (keepAll_)
        all_.reserve(total);
    else
        stretches_.resize(std::max<std::size_t>(maxSamples, 2) / 2);
}

std::size_t SampleThinner::stretchOf(double distance) const {
    if (!(length_ > 0.0) || !(distance > 0.0)) return 0;
    const double at = std::floor(distance / length_ * static_cast<double>(stretches_.size()));
    return std::min(stretches_.size() - 1, static_cast<std::size_t>(at));
}

void SampleThinner::add(const ProfileSample& sample) {
    if (keepAll_) {
        all_.push_back(sample);
        return;
    }
    Stretch& stretch = stretches_[stretchOf(sample.distance)];
    if (!sample.terrainHeight) {
        if (!stretch.unknown) stretch.unknown = sample;
        return;
    }
    if (!stretch.least || clearanceOf(sample) < clearanceOf(*stretch.least))
        stretch.least = sample;
}

std::vector<ProfileSample> SampleThinner::take() {
    if (keepAll_) return std::move(all_);
    std::vector<ProfileSample> kept;
    for (const Stretch& stretch : stretches_) {
        const std::optional<ProfileSample>* pair[2] = {&stretch.least, &stretch.unknown};
        if (stretch.least && stretch.unknown && stretch.unknown->distance < stretch.least->distance)
            std::swap(pair[0], pair[1]);
        for (const std::optional<ProfileSample>* s : pair)
            if (*s) kept.push_back(**s);
    }
    return kept;
}

}  // namespace tq::cpl::msn
