// Putting a DeviceLink into service: its options, connecting and logging in, and the teardown
// of a link still connected when its owner ends it.
#pragma once

#include <cstdint>

#include "protocol/SettingMode.h"

struct DeviceLink;
struct LinkOptions;
struct ConnectRequest;

// Get copies the link's options into options. Set checks options (tries 0..12, 0 meaning 3
// direct and 5 radio, also in the caller's record; echoMode 0..3; extra wait up to 30000 ms) and
// applies them. 1, or status::command::kInvalidValue for invalid options (the link keeps its own).
int32_t DeviceOptions(DeviceLink* link, LinkOptions* options, SettingMode mode);

// Opens the request's port at 9600 (unless the link is already connected), configures the radio
// module when asked, and logs in. The request's baud index and user name are updated to what the
// login used.
int32_t ConnectDevice(DeviceLink* link, ConnectRequest* request);

// Disconnects a link that is still connected and closes its port, whatever keepPortOpen says.
void TeardownDeviceLink(DeviceLink* link);
