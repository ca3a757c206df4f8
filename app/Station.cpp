/*
 * Works out, for each port, what this computer knows of the reader there and what Start offers on
 * it. Station keeps one ReaderOnPort per device path: RunEnded stores what ReaderAfterRun makes of
 * a finished run, PortsNow drops entries for ports no longer listed, and ReaderOn hands an entry
 * back. ViewOfPort combines that knowledge with the working folder's update records, through
 * PlanNextRun, to choose the offer and the plan. PortRowTexts builds the list rows from the port
 * descriptions and the same reader entries, matched by index.
 */
#include "app/Station.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>

#include "app/InstrumentState.h"
#include "core/InstrumentTypes.h"
#include "core/Text.h"
#include "platform/PortOpen.h"

PortView ViewOfPort(const std::string& portDevice, const ReaderOnPort& reader, const std::vector<FoundRecord>& records,
                    const FrontEnd& frontEnd) {
    PortView view;
    // With no port chosen, the default view stays NoPort, so Start is off.
    if (portDevice.empty()) return view;
    view.offer = PortOffer::Start;
    InstrumentAhead ahead;
    switch (reader.known) {
        case ReaderKnown::InLoader:
            ahead.seen.inLoader = true;
            break;
        case ReaderKnown::Running:
            ahead.seen.typeIndex = reader.typeIndex;
            ahead.seen.serialNumber = reader.serialNumber;
            ahead.seen.version = reader.version;
            ahead.codeGood = true;
            break;
        case ReaderKnown::Nothing:
        // The offer stays Start and plan stays empty, so no update is offered to be finished here;
        // only ranHere tells of the update that last ran on this port.
        case ReaderKnown::Silent: {
            // Whose reader is on the port is not known: an update that ran here is only mentioned.
            if (const FoundRecord* waiting = UpdateWaitingOnPort(records, portDevice)) {
                InstrumentAhead there;
                // The record's stage says whether the instrument was left in its loader; only at
                // NewFirmware does it run, and then the record's image type and version stand for
                // what it runs.
                there.seen.inLoader = InstrumentStateAt(waiting->record.stage) != InstrumentState::NewFirmware;
                if (!there.seen.inLoader) {
                    there.seen.typeIndex = waiting->record.imageType;
                    there.seen.version = waiting->record.imageVersion;
                    there.codeGood = true;
                }
                view.ranHere = PlanNextRun(records, there, frontEnd, waiting->path);
            }
            return view;
        }
    }
    NextRunPlan plan = PlanNextRun(records, ahead, frontEnd);
    // A loader cannot tell whose it is, so any waiting update counts for it; a running reader
    // counts only when the plan finishes an update, which PlanNextRun decides from its type,
    // serial number and version.
    const bool waitsHere =
        reader.known == ReaderKnown::InLoader ? plan.UpdateWaits() : plan.start == NextStart::Finish;
    if (waitsHere) {
        view.offer = PortOffer::FinishUpdate;
        view.plan = std::move(plan);
    }
    return view;
}

ReaderOnPort ReaderAfterRun(const UpdateResult& result) {
    ReaderOnPort reader;
    switch (result.state) {
        case InstrumentState::InLoader:
            reader.known = ReaderKnown::InLoader;
            return reader;
        case InstrumentState::Unknown:
            return reader;
        case InstrumentState::Unchanged:
        case InstrumentState::NewFirmware:
        case InstrumentState::Updated:
            break;
    }
    const InstrumentReport& i = result.instrument;
    // When no family is known, the reader is Silent only for these two outcomes; for any other it
    // stays Nothing and the next run finds out.
    if (i.family.empty()) {
        // Nothing said who answered: a port where nothing answers, or a refusal before it was known.
        if (result.outcome == UpdateOutcome::StoppedAnswering || result.outcome == UpdateOutcome::NotConnected)
            reader.known = ReaderKnown::Silent;
        return reader;
    }
    reader.known = ReaderKnown::Running;
    // Every row is checked, so the last row whose display name matches wins; with no match
    // typeIndex stays 0.
    for (int row = kTypeFirst; row <= kTypeLast; ++row) {
        const char* name = InstrumentTypeDisplayName(row);
        if (name && i.family == name) reader.typeIndex = row;
    }
    reader.family = i.family;
    reader.serialNumber = i.serialNumber;
    reader.name = i.name;
    // The version after the update is preferred. "1.58" gives 1 * 100 + 58 = 158; text that does
    // not parse as two numbers leaves 0.
    const std::string& version = !i.versionAfter.empty() ? i.versionAfter : i.versionBefore;
    unsigned major = 0, minor = 0;
    if (std::sscanf(version.c_str(), "%u.%u", &major, &minor) == 2) reader.version = major * 100 + minor;
    return reader;
}

namespace {

// The path a description names in its parentheses ("... (/run/user/0/bench-left/port)", or cut
// short at its start where it was too long: "... (.../bench-left/port)"), as the offset of its
// first character and its length; npos when it names none.
constexpr std::string_view kCutPathStart = "...";

std::pair<std::size_t, std::size_t> PathIn(const std::string& description) {
    std::size_t open = description.rfind(" (/");
    if (open == std::string::npos) open = description.rfind(" (" + std::string(kCutPathStart) + "/");
    if (open == std::string::npos || description.empty() || description.back() != ')') return {std::string::npos, 0};
    // For "Sim (/a/b)", open is 3, the path starts at 5 (past " (") and runs 10 - 1 - 5 = 4
    // characters, giving "/a/b" without the closing parenthesis.
    return {open + 2, description.size() - 1 - (open + 2)};
}

}  // namespace

std::vector<std::string> PortRowTexts(const std::vector<std::string>& descriptions,
                                      const std::vector<ReaderOnPort>& readers) {
    // The folders every named path shares, up to a separator, are the common part.
    std::string common;
    std::size_t withPaths = 0;
    for (const std::string& d : descriptions) {
        const auto [at, length] = PathIn(d);
        if (at == std::string::npos) continue;
        const std::string path = d.substr(at, length);
        if (withPaths++ == 0) {
            // The first path seeds the common part with its folders up to and including its last
            // '/'.
            common = path.substr(0, path.rfind('/') + 1);
            continue;
        }
        std::size_t same = 0;
        while (same < common.size() && same < path.size() && common[same] == path[same]) ++same;
        // The common part is cut back to the last '/' inside the matching prefix. For
        // "/run/user/0/bench-left/" and "/run/user/0/bench-right/port", 18 characters match, and
        // the '/' at 11 leaves "/run/user/0/". With no '/', rfind gives npos and npos + 1 empties
        // it.
        common.resize(common.rfind('/', same == 0 ? 0 : same - 1) + 1);
    }
    // Worth shortening only where two rows differ after it, and it says more than "/".
    const bool shorten = withPaths > 1 && common.size() > 1;
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        std::string row = descriptions[i];
        const auto [at, length] = PathIn(row);
        if (shorten && at != std::string::npos && row.compare(at, common.size(), common) == 0)
            row = row.substr(0, at) + std::string(kCutPathStart) + "/" + row.substr(at + common.size());
        // Readers are matched to descriptions by index; rows past the end of readers get no reader
        // text.
        if (i < readers.size() && readers[i].known == ReaderKnown::Running && !readers[i].serialNumber.empty()) {
            row += ": " + ShownText(readers[i].family) + " " + ShownText(readers[i].serialNumber);
            if (!readers[i].name.empty()) row += " \"" + ShownText(readers[i].name) + "\"";
        }
        else if (i < readers.size() && readers[i].known == ReaderKnown::InLoader)
            row += ": in its loader";
        rows.push_back(row);
    }
    return rows;
}

void Station::RunEnded(const std::string& port, const UpdateResult& result) {
    if (port.empty()) return;
    // Keyed by PortDevicePath, so different names for the same device share one entry.
    readers_[PortDevicePath(port)] = ReaderAfterRun(result);
}

void Station::PortsNow(const std::vector<std::string>& ports) {
    std::set<std::string> listed;
    for (const std::string& p : ports) listed.insert(PortDevicePath(p));
    // Entries for unlisted ports are erased, because a different reader may appear there later.
    for (auto it = readers_.begin(); it != readers_.end();) {
        if (listed.count(it->first))
            ++it;
        else
            it = readers_.erase(it);
    }
}

ReaderOnPort Station::ReaderOn(const std::string& port) const {
    const auto it = readers_.find(PortDevicePath(port));
    // An unknown port gives a default ReaderOnPort, whose known is Nothing.
    return it == readers_.end() ? ReaderOnPort{} : it->second;
}
