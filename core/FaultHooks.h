// Faults a test switches on to break the updater on purpose, so that it can show its checks catch
// a broken updater: a check that finds nothing because it looks at nothing is the worst kind.
// They exist only in test builds (HENDLE_FAULT_HOOKS, set with HENDLE_TESTS); everywhere else
// every hook is a constant false that the compiler removes.
#pragma once

#include <cstdint>
#include <functional>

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
    // The plan of the next run says the same command finishes the update where only the
    // arguments that name it do (exit 5 where 6 is due).
    PlanForgetsArguments = 0x10,
    // The plan of the next run takes the serial number as written back once the new code runs,
    // read back or not: the next run will find whose update it is (exit 5) where it may have to
    // ask.
    PlanTakesSerialAsBack = 0x20,
};

// Places where the host can die that the line never sees: between two file operations. A test
// (or the sweep) that installs a handler on its thread makes the host die there by throwing from
// it, as the virtual line throws when the host dies at one of its steps.
enum class DeathPoint : uint32_t {
    // A finished update has removed its settings file and not yet its record.
    BetweenLastDeletions,
};

// File operations on the update's own files that fail as they do on a failing disk (EIO), the
// next few times the calling thread makes them.
enum class FileFault : uint32_t {
    ReadRecord,      // opening an update record to read it
    WriteRecord,     // writing an update record
    RemoveRecord,    // removing an update record
    RemoveSettings,  // removing a settings file
    ReadSettings,    // reading a settings file (the system fails the read, EIO)
};
inline constexpr int kFileFaultKinds = 5;

#ifdef HENDLE_FAULT_HOOKS
bool On(Fault fault);
// Switches faults on for the whole process (0: all off).
void Set(uint32_t faults);

// The calling thread's handler of death points (null: none). It is called at every point the
// thread reaches; throwing from it ends the host there.
void SetDeathHandler(std::function<void(DeathPoint)> handler);
void Reach(DeathPoint point);

// The next `times` operations of that kind that the calling thread makes fail (0: none fails).
void FailFileOperations(FileFault operation, int times);
// Whether this operation is one to fail; each call that says so uses one of them up.
bool FileOperationFails(FileFault operation);
#else
constexpr bool On(Fault) { return false; }
inline void Reach(DeathPoint) {}
constexpr bool FileOperationFails(FileFault) { return false; }
#endif

}  // namespace faulthook
