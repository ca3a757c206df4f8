// Where the progress bar stands during an update. Each step of the table puts it where its row
// says as it begins and as it ends; the loader's reports spread the erase over the room before
// the upload and the upload over the room before the check of the new firmware. The bar only
// ever moves forward while the update runs.
#pragma once

#include <cstdint>
#include <functional>

#include "app/UpdateSteps.h"
#include "bsl/LoaderProgress.h"

class UpdateProgress {
public:
    // show: how the bar is shown; increment: the upload's step per report (the image's).
    UpdateProgress(std::function<void(int position)> show, float increment);

    int position() const { return position_; }
    // Puts the bar at position (clamped to 0..100), forward or back: the start and end of a run.
    void Set(int position);
    // A step begins or ends well: the bar goes to its row's place, when it has one.
    void StepBegins(const UpdateStepRow& row);
    void StepEnds(const UpdateStepRow& row);
    // A loader's report of its erase or its writes; any other kind changes nothing.
    void LoaderReport(uint32_t total, uint32_t done, ProgressPhase phase, LoaderStep step);

private:
    void Forward(int position);

    std::function<void(int)> show_;
    float increment_ = 0.0f;
    int position_ = 0;
    float level_ = 0.0f;     // the upload's running position, in fractions
    int eraseFrom_ = 0;      // where the bar stood as the erase began (its first report)
};
