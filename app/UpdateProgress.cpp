#include "app/UpdateProgress.h"

#include <algorithm>
#include <cmath>
#include <utility>

UpdateProgress::UpdateProgress(std::function<void(int)> show, float increment)
    : show_(std::move(show)), increment_(increment) {}

void UpdateProgress::Set(int position) {
    position_ = std::clamp(position, 0, 100);
    if (show_) show_(position_);
}

void UpdateProgress::Forward(int position) { Set(std::max(position_, position)); }

void UpdateProgress::StepBegins(const UpdateStepRow& row) {
    if (row.progressAtStart < 0) return;
    level_ = static_cast<float>(row.progressAtStart);
    Forward(row.progressAtStart);
}

void UpdateProgress::StepEnds(const UpdateStepRow& row) {
    if (row.progressAtEnd >= 0) Forward(row.progressAtEnd);
}

void UpdateProgress::LoaderReport(uint32_t total, uint32_t done, ProgressPhase phase, LoaderStep step) {
    // Each phase of the loader stays short of the milestone that follows it, however many reports
    // the family's flash or the image make.
    if (step == LoaderStep::Erase) {
        // The erase reports every tenth segment of a flash whose size depends on the family: its
        // reports are spread over the room between where the bar stood as the erase began (its
        // first report, with nothing erased yet) and where the upload begins.
        const int to = UpdateStepOf(UpdateStep::Upload).progressAtStart;
        if (done == 0 && phase != ProgressPhase::Finished) eraseFrom_ = position_;
        const int from = std::min(eraseFrom_, to);
        int position = to;
        if (total > 0 && phase != ProgressPhase::Finished) {
            const uint64_t part = std::min(done, total);
            position = from + static_cast<int>(static_cast<uint64_t>(to - from) * part / total);
        }
        Forward(position);
    } else if (step == LoaderStep::Write) {
        // Ordinary images end near 90; a small one would run past the check of the new firmware.
        const int ceiling = UpdateStepOf(UpdateStep::Verify).progressAtStart - 1;
        level_ += increment_;
        Forward(std::min(static_cast<int>(std::floor(level_ + 0.5f)), ceiling));
    }
}
