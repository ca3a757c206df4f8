// What the window shows of the next run, read from the core's plan of it (app/NextRun.h): the
// status line while an update waits, the notice at start-up, the question before quitting, and
// the port the update that waits last ran on. Nothing here decides what a run does; a line the
// window shows of its own says what the plan says, in the words the core gives it.
#pragma once

#include <string>

#include "app/NextRun.h"

// How the window starts and answers a run: the button "Finish Update", and a person who says
// which update an instrument in its loader is.
FrontEnd WindowFrontEnd();

// The way on of an update that waits, for a plan no run has just told (a port chosen, the window
// started, the instrument's port gone or back): an update that stopped part way, which a later run
// finishes from where it stopped. Empty when nothing waits.
std::string PlanStatusLine(const NextRunPlan& plan);
// An update that last ran on the port shown while the reader now there is not known: it may be
// that update's instrument, and Start lets the run decide by what it finds.
std::string RanOnThisPortLine(const NextRunPlan& ranHere);
// The way on in whole sentences; settingsPath, when not empty, the file that keeps the settings.
std::string PlanWayOn(const NextRunPlan& plan, const std::string& product, const std::string& settingsPath);

// The record of the update a plan finishes, as the working folder holds it now.
struct PlannedRecord {
    bool found = false;
    std::string port;          // where its update last ran (a device path); empty when not kept
    std::string settingsPath;  // the file that keeps the instrument's settings, when one does
};
// Empty when the plan names no record, or the folder no longer holds the one it names.
PlannedRecord PlannedRecordOf(const std::string& workFolder, const NextRunPlan& plan);

// The question before the window closes while plan's update waits to be finished (Cancel is the
// careful answer): whose update, what it left the instrument as and how it is finished.
constexpr const char* kQuitUnfinishedCaption = "Quit Without Finishing?";
std::string QuitUnfinishedQuestion(const NextRunPlan& plan, const std::string& product,
                                   const std::string& settingsPath);

// The notice at start-up of an update that waits for an instrument that is not connected.
constexpr const char* kUpdateWaitsCaption = "Unfinished Update";
