#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class OGRCoordinateTransformation;

namespace tq::cpl::msn {

/// The EGM96 geoid, read by PROJ from its datum grids (Debian's proj-data): the height of mean
/// sea level above the WGS84 ellipsoid, for converting ellipsoid heights to heights above mean
/// sea level and back. Only the grid's own transformation is used, never a "ballpark" one that
/// would silently shift nothing. Not for use on several threads at once: make one per thread.
class Egm96Geoid {
public:
    /// Throws RunError when PROJ cannot use its EGM96 grid.
    Egm96Geoid();
    ~Egm96Geoid();
    Egm96Geoid(Egm96Geoid&&) noexcept;
    Egm96Geoid& operator=(Egm96Geoid&&) noexcept;

    /// The geoid's height N above the ellipsoid at WGS84 `longitude`, `latitude` (degrees), in
    /// metres (between about -107 and 86). Throws std::runtime_error when PROJ cannot give it.
    double height(double longitude, double latitude) const;
    /// A height above the ellipsoid as a height above mean sea level: h - N.
    double seaLevelHeight(double longitude, double latitude, double ellipsoidHeight) const {
        return ellipsoidHeight - height(longitude, latitude);
    }
    /// A height above mean sea level as a height above the ellipsoid: H + N.
    double ellipsoidHeight(double longitude, double latitude, double seaLevelHeight) const {
        return seaLevelHeight + height(longitude, latitude);
    }

private:
    std::unique_ptr<OGRCoordinateTransformation> toSeaLevel_;
};

/// Geoids for several threads: each is lent to one caller at a time, and a caller that finds
/// none idle gets a new one. They are made and destroyed with the pool, on the thread that owns
/// it, and never at a planning thread's exit, when GDAL has already let go of that thread's
/// PROJ context.
class GeoidPool {
public:
    /// A geoid lent until the lease ends.
    class Lease {
    public:
        Lease(Lease&& other) noexcept;
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        const Egm96Geoid& operator*() const { return *geoid_; }
        const Egm96Geoid* operator->() const { return geoid_.get(); }

    private:
        friend class GeoidPool;
        Lease(const GeoidPool& pool, std::unique_ptr<Egm96Geoid> geoid);
        const GeoidPool* pool_;
        std::unique_ptr<Egm96Geoid> geoid_;
    };

    /// Makes the first geoid. Throws RunError when PROJ cannot use its EGM96 grid.
    GeoidPool();
    ~GeoidPool();
    GeoidPool(const GeoidPool&) = delete;
    GeoidPool& operator=(const GeoidPool&) = delete;

    /// An idle geoid, or a new one. Safe to call from several threads at once.
    Lease borrow() const;

private:
    struct Idle;
    std::unique_ptr<Idle> idle_;
};

/// What a set of heights is measured from.
enum class HeightReference { SeaLevel, Ellipsoid };

/// The reference an option names: "ellipsoid", else mean sea level ("sea-level").
HeightReference heightReferenceNamed(const std::string& option);

}  // namespace tq::cpl::msn
