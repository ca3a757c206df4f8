// The updater's end of the cable, for driving the simulated instrument in tests: a raw serial
// client on the pseudo-terminal's slave, and a small loader host that speaks framed commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "firmware/Generator.h"

class PtyClient {
public:
    explicit PtyClient(const std::string& path, uint32_t rate = 9600);
    ~PtyClient();
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    bool ok() const { return fd_ >= 0; }
    void SetRate(uint32_t rate);
    void Discard();  // drops whatever has arrived
    void Send(std::string_view bytes);
    // Everything that arrives within ms.
    std::string ReadFor(int ms);
    // Reads until last arrives or timeoutMs passes; returns what arrived either way.
    std::string ReadUntil(char last, int timeoutMs = 1000);
    // Discard, send, read until last.
    std::string Exchange(std::string_view bytes, char last, int timeoutMs = 1000);

private:
    int fd_ = -1;
};

// "letter payload . checksum CR" with the checksum worked out from the frame's definition.
std::string Frame(char letter, const std::string& payload);

// Starts the loader through the firmware at 9600, then opens a conversation at loaderRate.
// Returns false when any answer was not the expected one.
bool OpenLoaderConversation(PtyClient& client, uint32_t loaderRate);

struct LoaderDriver {
    PtyClient& client;
    int skipEraseSegment = -1;  // a main segment the erase walk leaves out (to program over data)

    std::string Command(char letter, const std::string& payload, char last = '\r');
    // True when every command was acknowledged.
    bool EraseInfo(uint32_t first, uint32_t count, uint32_t step);
    bool EraseFlash(uint32_t start, uint32_t end);
    bool SendCompact(const std::string& compact);
    bool SendVectors(const fwgen::MemoryImage& image);
    // Erase information and main flash of the reader, program image, commit the vectors.
    bool Update(const fwgen::MemoryImage& image);
};
