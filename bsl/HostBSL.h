// The loader host: the record through which the updater talks to an instrument's resident loader
// (TovoBSL) and the firmware image it programs. One lives for the whole run; it starts with the
// carried image installed and can be given another image from a TI-Text file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "bsl/CompactImage.h"
#include "bsl/LoaderProgress.h"
#include "platform/SerialPort.h"

class LogFile;

// Room for one loader command frame.
constexpr std::size_t kBslBufferSize = 544;
constexpr std::size_t kImageNameCapacity = 65;  // 64 characters and the terminator
constexpr int kVectorCount = 16;


struct HostBSL : SerialPort {
    int32_t loaderVersion = 0;  // what the loader reported at connect

    // The firmware image.
    char imageName[kImageNameCapacity] = {};
    uint32_t imageVersion = 0;  // from a loaded file's name; 0 for the carried image
    uint8_t imageType = 0;      // row of the instrument type table, 0 = unknown
    int32_t status = 0;         // construction: 0 good, kNoMemory, status::image::kCorrupt
    CompactImage image;         // the program text the upload streams; empty when none is installed
    uint32_t vectors[kVectorCount] = {};  // words at 0xFFE0, 0xFFE2, ... 0xFFFE

    LogFile* bslLog = nullptr;
    bool portHeld = false;        // the loader host holds an open port
    bool reportProgress = false;  // call the progress hook during erase and program
    uint32_t tries = 0;          // tries for each loader exchange
    // The last loader start failed with status::bsl::kNoLoader because nothing answered at all (neither the
    // firmware to "boot" nor a loader), not because the firmware said it has no loader. Set by
    // BSLInvocation and BSLConnect; 0 after any other outcome.
    bool loaderSilent = false;
    // The last BSLConnect could not even open the port: nothing of it reached the instrument.
    bool portNeverOpened = false;
    std::array<char, kBslBufferSize> frame{};  // the command frame being sent

    // Called during erase and upload while reportProgress is set; none installed means go on.
    BSLProgressHook progressHook;

    // Installs the carried image; the outcome is in status.
    explicit HostBSL(LogFile* log);
    // Closes the port when it is still held, and gives it a moment before anyone opens it again;
    // DSClose's result, 0 when none was held. BSLClose (bsl/LoaderLink.h) is this.
    int32_t ReleasePort();
    // Releases a port still held (ReleasePort); the port itself closes with its record.
    HostBSL(const HostBSL&) = delete;
    HostBSL& operator=(const HostBSL&) = delete;
    ~HostBSL();
};

// Installs a compact image text that was built into the program, after checking that it has
// expectedLength characters whose codes add up to expectedSum and, when expectedSha256 is given,
// that the SHA-256 of the text and the vectors (ImageDigestedText) is that one. Sets name, type
// and vectors. Returns 0, kNoMemory when the copy cannot be allocated, or status::image::kCorrupt
// when a check fails or the text is not a compact image; a text that fails is not installed, so a
// damaged image can never reach an instrument.
int32_t BSLInstallImage(HostBSL* bsl, const char* name, uint8_t type, const char* text,
                        uint32_t expectedLength, uint32_t expectedSum, const uint16_t* vectorWords,
                        const char* expectedSha256 = nullptr);

// What a built-in image's SHA-256 covers: its compact text, then "@0FFE0" and the 16 vector words
// as four upper-case hex digits each (0xFFFF for each word when vectorWords is null).
std::string ImageDigestedText(std::string_view text, const uint16_t* vectorWords);
