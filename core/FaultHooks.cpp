/*
 * Backs the fault hooks in test builds. It keeps one process-wide bit set of faults, read and
 * written with relaxed atomics, and per thread a death handler and a count of file operations left
 * to fail for each kind.
 */
#include "core/FaultHooks.h"

#ifdef HENDLE_FAULT_HOOKS

#include <atomic>
#include <utility>

namespace faulthook {

namespace {
std::atomic<uint32_t> gFaults{0};
// Per thread: the sweep runs scenarios on several threads at once, each with its own faults.
thread_local std::function<void(DeathPoint)> tDeathHandler;
thread_local int tFileFaults[kFileFaultKinds] = {};
}  // namespace

bool On(Fault fault) { return (gFaults.load(std::memory_order_relaxed) & static_cast<uint32_t>(fault)) != 0; }

void Set(uint32_t faults) { gFaults.store(faults, std::memory_order_relaxed); }

void SetDeathHandler(std::function<void(DeathPoint)> handler) { tDeathHandler = std::move(handler); }

void Reach(DeathPoint point) {
    if (tDeathHandler) tDeathHandler(point);
}

void FailFileOperations(FileFault operation, int times) {
    const auto kind = static_cast<uint32_t>(operation);
    // A kind out of range is ignored, and a negative count is stored as zero.
    if (kind < static_cast<uint32_t>(kFileFaultKinds)) tFileFaults[kind] = times > 0 ? times : 0;
}

bool FileOperationFails(FileFault operation) {
    const auto kind = static_cast<uint32_t>(operation);
    // After FailFileOperations(ReadRecord, 2), the next two checks return true and the third
    // returns false.
    if (kind >= static_cast<uint32_t>(kFileFaultKinds) || tFileFaults[kind] <= 0) return false;
    --tFileFaults[kind];
    return true;
}

}  // namespace faulthook

#endif
