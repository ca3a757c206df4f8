#include "gui/Ports.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "core/SimAnnouncement.h"
#include "platform/PathNames.h"
#include "platform/PortOpen.h"

namespace {

// However many files the announcement folder holds, no more of them are looked at (the port
// list reads no more either).
constexpr std::size_t kMostAnnouncementsLookedAt = 256;

constexpr std::string_view kSimulatedPrefix = "Simulated ";

}  // namespace

std::vector<CommPortInfo> SystemPorts(LogFile* log, bool findAll) {
    std::vector<CommPortInfo> ports(kCommPortListCapacity);
    uint32_t count = kCommPortListCapacity;
    CommPortEnumContext context;
    context.log = log;
    if (CommPortEnum(&context, ports.data(), &count, findAll ? 1 : 0) < 1) count = 0;
    ports.resize(std::min<uint32_t>(count, kCommPortListCapacity));
    return ports;
}

int RowOfNamedPort(const std::vector<CommPortInfo>& ports, const std::string& name) {
    if (name.empty()) return -1;
    for (std::size_t i = 0; i < ports.size(); ++i)
        if (ports[i].name == name) return static_cast<int>(i);
    const std::string device = PortDevicePath(name);
    for (std::size_t i = 0; i < ports.size(); ++i)
        if (PortDevicePath(ports[i].name) == device) return static_cast<int>(i);
    return -1;
}

void AddNamedPort(std::vector<CommPortInfo>* ports, const std::string& name) {
    if (name.empty() || RowOfNamedPort(*ports, name) >= 0) return;
    CommPortInfo entry;
    entry.name = name;
    std::strncpy(entry.description, name.c_str(), kPortDescriptionChars);
    entry.description[kPortDescriptionChars] = '\0';
    if (ports->size() >= kCommPortListCapacity) ports->resize(kCommPortListCapacity - 1);
    ports->push_back(entry);
}

bool IsMakersCable(const CommPortInfo& port) {
    if (IsAnnouncedSimulator(port)) return false;
    // Discovery's own rule, on a copy: an entry made elsewhere (the command line's, a test's) may
    // carry the record's zeroes, which would mark every port as the cable.
    CommPortInfo classified = port;
    ClassifyPort(&classified);
    return classified.genericAdapter == 0;
}

bool IsAnnouncedSimulator(const CommPortInfo& port) {
    const std::string_view description(port.description);
    return port.simulated != 0 || description.substr(0, kSimulatedPrefix.size()) == kSimulatedPrefix;
}

int PreferredPortRow(const std::vector<CommPortInfo>& ports) {
    if (ports.empty()) return -1;
    for (const auto& wanted : {IsMakersCable, IsAnnouncedSimulator}) {
        int busy = -1;
        for (std::size_t i = 0; i < ports.size(); ++i) {
            if (!wanted(ports[i])) continue;
            if (!ports[i].busy) return static_cast<int>(i);
            if (busy < 0) busy = static_cast<int>(i);
        }
        if (busy >= 0) return busy;
    }
    return 0;
}

std::string AnnouncementFolderState(const std::string& folder) {
    namespace fs = std::filesystem;
    if (folder.empty()) return {};
    // A simulator that was killed leaves its file as it was: what the list would take from the
    // folder now tells that it ended. Looked at first, since it removes such a file, so that the
    // folder's own part already shows it gone.
    std::vector<std::string> running;
    for (const SimAnnouncement& simulator : ListAnnouncedSimulators(folder, nullptr))
        running.push_back("running\n" + FormatSimAnnouncement(simulator));
    std::vector<std::string> files;
    std::error_code ec;
    fs::directory_iterator walk(FileSystemPath(folder), ec);
    std::size_t seen = 0;
    for (; !ec && walk != fs::directory_iterator(); walk.increment(ec)) {
        const fs::path& path = walk->path();
        const std::string name = path.filename().string();
        if (!IsSimAnnouncementFileName(name)) continue;
        if (++seen > kMostAnnouncementsLookedAt) break;
        // Only what the folder says of each file: one that is no file (a pipe someone put there)
        // is not opened here, and the list's reader never waits on it either.
        std::error_code ignored;
        const auto size = fs::is_regular_file(path, ignored) ? fs::file_size(path, ignored) : 0;
        const auto written = fs::last_write_time(path, ignored).time_since_epoch().count();
        files.push_back(name + '\n' + std::to_string(size) + ' ' + std::to_string(written) + '\n');
    }
    // In the order of their names, whatever order the folder hands them out in.
    std::sort(files.begin(), files.end());
    std::sort(running.begin(), running.end());
    std::string state;
    for (const std::string& file : files) state += file;
    for (const std::string& simulator : running) state += simulator;
    return state;
}
