#include "cli/kestrava_plan/pipeline/plan_all.h"

#include <cstddef>
#include <future>
#include <utility>

namespace tq::cpl::msn {
namespace {

// Targets per chunk: enough to keep every thread busy, few enough to bound memory.
constexpr std::size_t kChunkTargets = 512;

// Reads the next chunk of targets, ready for planning; false when the source is exhausted.
bool readChunk(TargetSource& source, std::vector<PlannedTarget>& chunk) {
    std::vector<InputTarget> inputs;
    if (!source.read(inputs, kChunkTargets)) return false;
    chunk.reserve(inputs.size());
    for (InputTarget& input : inputs) chunk.push_back(toBePlanned(std::move(input)));
    return true;
}

// Waits for the pool's chunk when leaving a scope, also by an exception, so that no thread
// still plans a chunk that is being destroyed.
class ChunkInFlight {
public:
    explicit ChunkInFlight(PlanningPool& pool) : pool_(pool) {}
    ~ChunkInFlight() { pool_.wait(); }
    ChunkInFlight(const ChunkInFlight&) = delete;
    ChunkInFlight& operator=(const ChunkInFlight&) = delete;

private:
    PlanningPool& pool_;
};

}  // namespace

void planAll(TargetSource& source, PlanningPool& pool, const TakeChunk& take,
             ProgressBar& progress) {
    std::vector<PlannedTarget> planning;
    std::vector<PlannedTarget> planned;
    std::vector<PlannedTarget> next;
    std::vector<PlannedTarget> written;
    const ChunkInFlight inFlight(pool);
    bool more = readChunk(source, planning);
    while (more) {
        pool.start(planning, &written);
        // The next chunk is read on a thread of its own while this one writes: reading a large
        // source costs as much as a tenth of the writing.
        std::future<bool> reading =
            std::async(std::launch::async, [&source, &next] { return readChunk(source, next); });
        take(planned);
        progress.advance(planned.size());
        more = reading.get();
        pool.wait();
        written.clear();  // its targets were emptied by the pool
        std::swap(written, planned);
        std::swap(planned, planning);
        std::swap(planning, next);
    }
    take(planned);
    progress.advance(planned.size());
}

}  // namespace tq::cpl::msn
