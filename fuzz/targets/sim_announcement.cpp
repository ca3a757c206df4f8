// A simulated instrument's announcement file as the port list reads it: ParseSimAnnouncement over
// any text, then the entry the list makes of what it accepts.
//
// What reads must be written back the same (the simulator and the list share the one format),
// and the operator's line must say "Simulated" first and stay within its 64 characters whatever
// the file held.
#include <string>

#include "core/SimAnnouncement.h"
#include "fuzz/FuzzSupport.h"
#include "platform/PortDiscovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    SimAnnouncement parsed;
    if (!ParseSimAnnouncement(text, &parsed)) return 0;
    FUZZ_CHECK(size <= kSimAnnouncementMaxBytes, "read " + std::to_string(size) + " bytes");
    FUZZ_CHECK(SimAnnouncementIsValid(parsed), "accepted what is not valid");

    const std::string written = FormatSimAnnouncement(parsed);
    SimAnnouncement back;
    FUZZ_CHECK(ParseSimAnnouncement(written, &back), "the rewritten announcement does not read");
    FUZZ_CHECK(back == parsed, "the rewritten announcement reads differently");

    CommPortInfo entries[2];
    for (int busy = 0; busy < 2; ++busy) {
        DescribeSimulatedPort(parsed, busy != 0, &entries[busy]);
        const std::string description = entries[busy].description;
        FUZZ_CHECK(description == SimulatedPortDescription(parsed, busy != 0), "the description was cut: " + description);
        FUZZ_CHECK(description.size() <= kPortDescriptionChars, description);
        FUZZ_CHECK(description.rfind("Simulated " + parsed.product + " " + parsed.family, 0) == 0, description);
        FUZZ_CHECK(entries[busy].name == parsed.port && entries[busy].simulated == 1, entries[busy].name);
    }
    // However its path was shortened, the command line's list still names the port.
    const std::string list = FormatPortList(entries, 2);
    FUZZ_CHECK(list.find(parsed.port) != std::string::npos, list);
    return 0;
}
