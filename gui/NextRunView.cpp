#include "gui/NextRunView.h"

#include <filesystem>
#include <vector>

#include "app/InstrumentState.h"
#include "app/UpdateRecord.h"
#include "core/Text.h"
#include "platform/PathNames.h"

FrontEnd WindowFrontEnd() { return FrontEndFor(FrontEndKind::Window, true); }

std::string PlanStatusLine(const NextRunPlan& plan) { return WaitingStatusLine(plan, WindowFrontEnd()); }

std::string RanOnThisPortLine(const NextRunPlan& ranHere) {
    if (!ranHere.UpdateWaits()) return {};
    return "The update of " + ranHere.instrument +
           " last ran on this port and is not finished: if that is the reader here, Start finishes it.";
}

std::string PlanWayOn(const NextRunPlan& plan, const std::string& product, const std::string& settingsPath) {
    return WaitingWayOnText(plan, product, settingsPath, WindowFrontEnd());
}

PlannedRecord PlannedRecordOf(const std::string& workFolder, const NextRunPlan& plan) {
    PlannedRecord planned;
    if (plan.record == NextRunPlan::kNoRecord || workFolder.empty()) return planned;
    const std::vector<FoundRecord> records = FindUpdateRecords(workFolder);
    if (plan.record >= records.size()) return planned;
    const FoundRecord& f = records[plan.record];
    // The folder may have changed since the plan was made: only the record the plan names.
    if (f.status <= 0 || f.withoutRecord || RecordDescription(f.record) != plan.instrument) return planned;
    planned.found = true;
    planned.port = f.record.port;
    // The settings file lies beside its record; a name that reaches elsewhere is none of ours.
    const std::string& name = f.record.settingsFile;
    if (f.record.settingsSaved && !name.empty() && FileNameOf(name) == name && name != "." && name != "..") {
        const std::string path = JoinPath(workFolder, name);
        std::error_code ec;
        if (std::filesystem::is_regular_file(FileSystemPath(path), ec)) planned.settingsPath = path;
    }
    return planned;
}

std::string QuitUnfinishedQuestion(const NextRunPlan& plan, const std::string& product,
                                   const std::string& settingsPath) {
    const std::string wayOn = PlanWayOn(plan, product, settingsPath);
    std::string text;
    if (plan.start == NextStart::NotHere) {
        // Its way on names the instrument already, and that it is to be connected first.
        text = wayOn;
    } else {
        const std::string who = plan.instrument.empty() ? "your " + product : ShownText(plan.instrument);
        text = "The update of " + who + " is not finished.";
        if (!wayOn.empty()) text += "\n\n" + wayOn;
    }
    return text + "\n\nQuit anyway?";
}
