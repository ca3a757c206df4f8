#include "core/FaultHooks.h"

#ifdef HENDLE_FAULT_HOOKS

#include <atomic>

namespace faulthook {

namespace {
std::atomic<uint32_t> gFaults{0};
}  // namespace

bool On(Fault fault) { return (gFaults.load(std::memory_order_relaxed) & static_cast<uint32_t>(fault)) != 0; }

void Set(uint32_t faults) { gFaults.store(faults, std::memory_order_relaxed); }

}  // namespace faulthook

#endif
