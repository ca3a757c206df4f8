// Faults a test switches on to break the updater on purpose, so that it can show its checks catch
// a broken updater: a check that finds nothing because it looks at nothing is the worst kind.
// They exist only in test builds (HENDLE_FAULT_HOOKS, set with HENDLE_TESTS); everywhere else
// every hook is a constant false that the compiler removes.
#pragma once

#include <cstdint>

namespace faulthook {

enum class Fault : uint32_t {
    // A restore leaves one setting unwritten and unchecked, and says it restored them all.
    RestoreSkipsASetting = 0x1,
    // The update record never moves past the stage it was made at.
    RecordForgetsStage = 0x2,
    // The update history's entry never gets its end: it says "running" for ever.
    HistoryForgetsEnd = 0x4,
    // A restore writes a text setting back without the blanks at its ends.
    RestoreTrimsAText = 0x8,
};

#ifdef HENDLE_FAULT_HOOKS
bool On(Fault fault);
// Switches faults on for the whole process (0: all off).
void Set(uint32_t faults);
#else
constexpr bool On(Fault) { return false; }
#endif

}  // namespace faulthook
