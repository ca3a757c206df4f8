#include "app/UpdateSteps.h"

#include "app/UpdateRun.h"

const std::vector<UpdateStepRow>& UpdateSteps() {
    using R = UpdateRun;
    static const std::vector<UpdateStepRow> steps = {
        {UpdateStep::Connect, "connect", StopEffect::BeforeAnyChange, -1, 2, RecordWhen::Never, UpdateStage::SettingsSaved, nullptr},
        {UpdateStep::Check, "check", StopEffect::BeforeAnyChange, -1, 4, RecordWhen::Never, UpdateStage::SettingsSaved,
         &R::CheckInstrument},
        {UpdateStep::Capture, "capture", StopEffect::BeforeAnyChange, -1, -1, RecordWhen::Inside, UpdateStage::SettingsSaved,
         &R::CaptureSettings},
        {UpdateStep::StartLoader, "loader", StopEffect::LoaderStops, 6, 8, RecordWhen::Before, UpdateStage::LoaderStarting,
         &R::StartLoader},
        {UpdateStep::Erase, "erase", StopEffect::LoaderStops, -1, -1, RecordWhen::After, UpdateStage::Erased, &R::EraseMemory},
        {UpdateStep::Upload, "upload", StopEffect::LoaderStops, 21, -1, RecordWhen::Never, UpdateStage::Erased, &R::UploadImage},
        // Once the image is whole, the restart and the restore run to their end whatever is
        // asked: stopping there would leave new firmware without its settings.
        // Recorded before the restart is sent: once it is, the whole new program may run, even
        // where the loader never answers it.
        {UpdateStep::Restart, "restart", StopEffect::TooLate, -1, -1, RecordWhen::Before, UpdateStage::Programmed,
         &R::RestartInstrument},
        {UpdateStep::Verify, "verify", StopEffect::TooLate, 92, 94, RecordWhen::After, UpdateStage::Verified, &R::VerifyFirmware},
        {UpdateStep::Restore, "restore", StopEffect::TooLate, 96, 98, RecordWhen::Inside, UpdateStage::Restored,
         &R::RestoreAndFinish},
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
