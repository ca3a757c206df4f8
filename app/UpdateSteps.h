// The steps of an update, in the order they run, and where an interrupted update resumes. This is
// the one table of the steps: a row holds the step's name, what a stop asked for during it does,
// where the bar stands as it begins and as it ends, which stage of the update record it writes and
// when, and the function that does it. The workflow runs it (UpdateRun), the command line's
// events and the benchmark name the steps by their names.
#pragma once

#include <cstdint>
#include <vector>

#include "app/UpdateRecord.h"

class UpdateRun;

enum class UpdateStep {
    Connect,      // open the port; the firmware, or an instrument's loader, answers
    Check,        // the instrument suits the image: family, version, revision, battery, image
    Capture,      // the settings read and saved, the update recorded
    StartLoader,  // the resident loader started
    Erase,        // information memory and main flash erased
    Upload,       // the image written
    Restart,      // the vectors sent: the new program starts
    Verify,       // it answers again and reports good code
    Restore,      // settings, clock and data erase
};

// What a stop asked for while a step runs does.
enum class StopEffect {
    NotRunning,       // no update runs: the front end may close
    BeforeAnyChange,  // the update ends before anything on the instrument changes
    LoaderStops,      // the loader stops at its next step; the instrument waits in its loader
    TooLate,          // the new firmware is in: the last steps run to their end regardless
};

// When the record's stage of a step is written.
enum class RecordWhen {
    Never,   // the step leaves the record as it is
    Before,  // before the step begins: from then on the instrument may change
    After,   // once the step has ended well
    Inside,  // by the step itself, at the point it names (the record's creation, the settings back)
};

struct UpdateStepRow {
    UpdateStep step;
    const char* name;     // "connect", "check", ...: the events' "stage", the benchmark's rows
    StopEffect onStop;    // what a stop asked for during the step does
    // Where the progress bar is put as the step begins, and once it has ended well; -1: it goes
    // on from where it stands (the loader's reports move it during the erase and the upload).
    int progressAtStart;
    int progressAtEnd;
    RecordWhen record;
    UpdateStage recordStage;  // the record's stage it writes
    // What the step does; null for the connect, which every run (a resume too) begins with.
    int32_t (UpdateRun::*run)();
};

const std::vector<UpdateStepRow>& UpdateSteps();
const UpdateStepRow& UpdateStepOf(UpdateStep step);
const char* UpdateStepName(UpdateStep step);

// What the instrument on the port shows when an update is to be finished.
struct InstrumentNow {
    bool inLoader = false;  // only its loader answered
    int typeIndex = 0;      // the family its program reports
    uint32_t version = 0;   // the version its program runs (x 100)
    bool codeGood = false;  // its program reports good code
};

// The step an interrupted update resumes at, once its record is known to be the instrument's
// (MatchUnfinishedUpdates): the loader's start whenever the image this updater carries (its type
// row and version) is not running whole (the instrument waits in its loader, runs its old program
// or another, or reports bad code), else the restore, which writes the settings back.
UpdateStep ResumeStep(const InstrumentNow& now, int imageType, uint32_t imageVersion);
// Whether the program running is the carried image's family and version, so that its code check
// decides the resume (the check is asked of the instrument only then).
bool RunsImageVersion(const InstrumentNow& now, int imageType, uint32_t imageVersion);
