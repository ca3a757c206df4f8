// The station: what this computer knows of the reader on each of its ports, and what the operator
// is offered there. Free of any toolkit, so the window only shows it and the tests are tables.
//
// What is known of a reader comes from the runs on its port (a run identifies what answers), and
// is forgotten when the port goes away: another reader may come back on it. An unfinished update
// is offered to be finished only where the reader known on the port is in its loader, or runs and
// is the update's instrument by its serial number; never because the update last ran on that port.
// A reader that is not known is offered Start, and the run decides by what it finds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/NextRun.h"
#include "app/UpdateRecord.h"
#include "app/UpdateResult.h"

enum class ReaderKnown {
    Nothing,  // no run has looked at this port since it came
    Silent,   // the last run found nothing answering
    Running,  // its program answered: family, serial number and version as it showed them
    InLoader, // only its loader answers: whose it is cannot be told from it
};

struct ReaderOnPort {
    ReaderKnown known = ReaderKnown::Nothing;
    int typeIndex = 0;         // its type row, when its program answered
    std::string family;        // its family's name ("Hendle")
    std::string serialNumber;  // empty when not known
    std::string name;          // its own name, when known
    uint32_t version = 0;      // the version it runs (x 100), when known
};

// What Start does on a port, as its button says it.
enum class PortOffer {
    NoPort,        // nothing chosen: Start is off
    Start,         // a new update (which asks whatever it must, "Update Again?" among it)
    FinishUpdate,  // the reader on the port waits for its update to be finished
};

struct PortView {
    PortOffer offer = PortOffer::NoPort;
    // The plan of the next run for the reader known on the port; NextStart::Nothing when no
    // unfinished update is known to be its own.
    NextRunPlan plan;
    // An unfinished update last ran on this port while the reader now there is not known: the
    // window says so (it may be that update's instrument), and Start lets the run decide.
    NextRunPlan ranHere;

    // The unfinished update the window speaks of on this port: the reader's own, else the one
    // that last ran here; NextStart::Nothing when neither waits.
    const NextRunPlan& Waiting() const { return plan.UpdateWaits() ? plan : ranHere; }
};

// The view of one port: portDevice its device path; records the working folder's update records.
PortView ViewOfPort(const std::string& portDevice, const ReaderOnPort& reader, const std::vector<FoundRecord>& records,
                    const FrontEnd& frontEnd);

// What a run that ended on a port says of the reader it left there.
ReaderOnPort ReaderAfterRun(const UpdateResult& result);

// The port list's rows: each port's description with the common part of the paths it names
// shortened ("Simulated Hendle HQ 1.50 (.../bench-left/port)"), so the part that tells two rows
// apart is the part shown, followed by the reader known there ("Hendle HQ2407135").
std::vector<std::string> PortRowTexts(const std::vector<std::string>& descriptions,
                                      const std::vector<ReaderOnPort>& readers);

class Station {
public:
    // What the run on port left there.
    void RunEnded(const std::string& port, const UpdateResult& result);
    // The ports listed now (device paths): a reader on a port that went away is forgotten.
    void PortsNow(const std::vector<std::string>& ports);
    ReaderOnPort ReaderOn(const std::string& port) const;

private:
    std::map<std::string, ReaderOnPort> readers_;  // by device path
};
