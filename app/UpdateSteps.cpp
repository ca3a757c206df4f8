#include "app/UpdateSteps.h"

const std::vector<UpdateStepRow>& UpdateSteps() {
    static const std::vector<UpdateStepRow> steps = {
        {UpdateStep::Connect, "connect", StopEffect::BeforeAnyChange, -1, RecordWhen::Never, UpdateStage::SettingsSaved},
        {UpdateStep::Check, "check", StopEffect::BeforeAnyChange, -1, RecordWhen::Never, UpdateStage::SettingsSaved},
        {UpdateStep::Capture, "capture", StopEffect::BeforeAnyChange, -1, RecordWhen::Inside, UpdateStage::SettingsSaved},
        {UpdateStep::StartLoader, "loader", StopEffect::LoaderStops, 6, RecordWhen::Before, UpdateStage::LoaderStarting},
        {UpdateStep::Erase, "erase", StopEffect::LoaderStops, -1, RecordWhen::After, UpdateStage::Erased},
        {UpdateStep::Upload, "upload", StopEffect::LoaderStops, 21, RecordWhen::Never, UpdateStage::Erased},
        // Once the image is whole, the restart and the restore run to their end whatever is
        // asked: stopping there would leave new firmware without its settings.
        {UpdateStep::Restart, "restart", StopEffect::TooLate, -1, RecordWhen::After, UpdateStage::Programmed},
        {UpdateStep::Verify, "verify", StopEffect::TooLate, 92, RecordWhen::After, UpdateStage::Verified},
        {UpdateStep::Restore, "restore", StopEffect::TooLate, -1, RecordWhen::Inside, UpdateStage::Restored},
    };
    return steps;
}

const UpdateStepRow& UpdateStepOf(UpdateStep step) {
    for (const UpdateStepRow& row : UpdateSteps())
        if (row.step == step) return row;
    return UpdateSteps().front();
}

const char* UpdateStepName(UpdateStep step) { return UpdateStepOf(step).name; }

bool RunsImageVersion(const InstrumentNow& now, int imageType, uint32_t imageVersion) {
    return !now.inLoader && now.typeIndex == imageType && now.version == imageVersion;
}

UpdateStep ResumeStep(const InstrumentNow& now, int imageType, uint32_t imageVersion) {
    return RunsImageVersion(now, imageType, imageVersion) && now.codeGood ? UpdateStep::Restore
                                                                          : UpdateStep::StartLoader;
}
