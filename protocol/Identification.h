// Learning which instrument is on the link: family, firmware version and what it can do.
#pragma once

#include <cstdint>
#include <string>

struct DeviceLink;

// Asks "get -ver\r" and fills the link's identity. mode 0 also reads "show\r" on the oldest
// generation; mode 1 only identifies. 1, or a negative status (status::command::kLoaderActive or
// kLoaderWaiting: the resident loader answered instead of the application).
int32_t VerCommand(DeviceLink* link, int32_t mode);

// Reads "show\r" from an instrument of the oldest generation. With a destination and an "ID:" in
// the answer, only the device name is read into it.
int32_t ParseShowCommand(DeviceLink* link, std::string* destination);

// Derives capMask and familyLimit from the identified family and version.
void SetCapabilities(DeviceLink* link);
