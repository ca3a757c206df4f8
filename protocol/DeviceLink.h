// The per-connection record of the command library: the serial-port header the driver works on,
// the link's options, the snapshot of the connected instrument and the buffers every command
// exchange reuses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/SerialPort.h"
#include "protocol/DeviceInfo.h"

class LogFile;

// Link kinds as kept in ConnectRequest::linkKind.
enum : uint8_t {
    kLinkNone = 0,
    kLinkDirect = 10,
    kLinkRadio = 30,
};
// Link kinds the instruments' other hosts use and this program does not serve: a request for one
// is refused as unsupported rather than as an unknown kind.
constexpr uint8_t kUnservedLinkKinds[] = {20, 40, 100, 110, 120};

// What the monitoring hook is handed (LinkOptions::echoMode): bits, so 3 is both.
enum : int8_t {
    kEchoNone = 0,
    kEchoReplies = 1,
    kEchoCommands = 2,
};

// Size of the last command reply kept in DeviceLink::replyBuffer, terminator included.
constexpr uint32_t kReplyBufferSize = 2049;

// Options of the command library, read and written whole.
struct LinkOptions {
    bool keepPortOpen = false;    // a failed connect or a disconnect leaves the port open
    uint32_t triesDirect = 3;     // tries per command on a direct link, 0..12 (0 means 3)
    uint32_t triesRadio = 5;      // tries per command on a radio link, 0..12 (0 means 5)
    bool reportProgress = false;  // long operations report their progress
    int8_t echoMode = kEchoNone;  // what the monitor hook sees: kEcho* bits, 0..3
    uint32_t extraWaitMs = 0;     // added to every command's reply time-out, 0..30000
    // A setting read into the snapshot is taken only once its reads agree (core/AgreeingReads.h):
    // a noisy line can change a byte of an answer, and nothing in the text protocol would notice.
    bool confirmReads = false;
};

// What a connection was asked for; the copy kept in the link also tells whether it is connected.
struct ConnectRequest {
    std::string portName;         // device path of the port, whole
    uint8_t linkKind = kLinkNone; // 0 not connected, 10 direct, 30 radio
    uint8_t baudIndex = 0;        // index into the login baud table (2 = 9600); 0 means 2
    char user[9] = {};            // login name
    char password[24] = {};       // handed to the login, which does not use it
    int32_t radioParam1 = 0;      // radio channel
    int32_t radioParam2 = 0;      // radio sub-channel
    bool configureRadio = false;  // on a radio link, apply channel and sub-channel before login
};

struct DeviceLink : SerialPort {
    // initStatus tells whether the reply buffer could be had: 1, or status::kNoMemory.
    explicit DeviceLink(LogFile* log);
    // Ends a link still connected (disconnect) and closes a port that is still open.
    ~DeviceLink();

    int32_t initStatus = 0;
    LinkOptions options;
    DeviceInfo info{};
    ConnectRequest connectParams;
    uint32_t tries = 0;                   // tries per command for the current link kind
    int32_t deviceCounter = 0;            // from the instrument's status report
    std::unique_ptr<char[]> replyBuffer;  // last command reply, kReplyBufferSize bytes
    // The settings the last snapshot read (DeviceSettings, get) found holding no value: the
    // instrument answered with nothing there. Not a read that failed: there was nothing to read.
    SnapshotMask heldNoValue{};
    LogFile* cmdLog = nullptr;            // the command library's log (the same as log)
    // How a link still connected is ended when the link goes: set by ConnectDevice
    // (protocol/Connection.h), which knows how.
    void (*disconnect)(DeviceLink* link) = nullptr;
};
