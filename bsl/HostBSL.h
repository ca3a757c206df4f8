// The loader host: the record through which the updater talks to an instrument's resident loader
// (TovoBSL) and the firmware image it programs. One lives for the whole run; it starts with the
// carried image installed and can be given another image from a TI-Text file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/SerialPort.h"

class LogFile;

// Room for one loader command frame and for the payload of one write command.
constexpr std::size_t kBslBufferSize = 544;
constexpr std::size_t kImageNameCapacity = 65;  // 64 characters and the terminator
constexpr int kVectorCount = 16;

// Told how far an erase or an upload has come: total and done (segments, or characters of image
// text), phase 1 while under way and 2 when finished, kind 'X' for erase and 'W' for write.
// Returning 0 stops the operation (it fails with -40); anything else goes on.
using BSLProgressHook = std::function<int(uint32_t total, uint32_t done, int phase, char kind)>;

struct HostBSL : SerialPort {
    int32_t loaderVersion = 0;  // what the loader reported at connect

    // The firmware image.
    char imageName[kImageNameCapacity] = {};
    uint32_t imageVersion = 0;  // from a loaded file's name; 0 for the carried image
    uint8_t imageType = 0;      // row of the instrument type table, 0 = unknown
    int32_t status = 0;         // construction: 0 good, -60 no memory, -101 carried image corrupt
    uint32_t imageLength = 0;   // characters in imageText
    char* imageText = nullptr;  // compact image text, NUL-terminated; null when none is installed
    char* loadCursor = nullptr; // write position in a new compact text while a file loads
    uint32_t vectors[kVectorCount] = {};  // words at 0xFFE0, 0xFFE2, ... 0xFFFE

    LogFile* bslLog = nullptr;
    uint8_t portHeld = 0;        // the loader host holds an open port
    uint8_t reportProgress = 0;  // call the progress hook during erase and program
    uint32_t tries = 0;          // tries for each loader exchange
    // The last loader start failed with -112 because nothing answered at all (neither the
    // firmware to "boot" nor a loader), not because the firmware said it has no loader. Set by
    // BSLInvocation and BSLConnect; 0 after any other outcome.
    uint8_t loaderSilent = 0;
    uint8_t ownsImageText = 0;   // imageText came from a loaded file
    char* cmdBuffer = nullptr;   // the command frame being sent, kBslBufferSize bytes
    char* dataBuffer = nullptr;  // payload of a write command, kBslBufferSize bytes

    // Called during erase and upload while reportProgress is set; none installed means go on.
    BSLProgressHook progressHook;

    // Owners of the buffers above; the raw pointers are the views the loader code works with.
    std::unique_ptr<char[]> imageStorage;
    std::unique_ptr<char[]> cmdStorage;
    std::unique_ptr<char[]> dataStorage;

    // Installs the carried image and allocates the command buffers; the outcome is in status.
    explicit HostBSL(LogFile* log);
    // Releases a port still held (BSLClose), then the buffers.
    HostBSL(const HostBSL&) = delete;
    HostBSL& operator=(const HostBSL&) = delete;
    ~HostBSL();
};

// Installs a compact image text that was built into the program, after checking that it has
// expectedLength characters whose codes add up to expectedSum. Sets name, type and vectors.
// Returns 0, -60 when the copy cannot be allocated, or -101 when the check fails; a text that
// fails is not installed, so a damaged image can never reach an instrument.
int32_t BSLInstallImage(HostBSL* bsl, const char* name, uint8_t type, const char* text,
                        uint32_t expectedLength, uint32_t expectedSum, const uint16_t* vectorWords);
