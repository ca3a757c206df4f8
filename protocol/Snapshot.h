// Whole-snapshot capture and restore of an instrument's settings, its clock, and the erase of its
// stored measurement data: what the update workflow does to an instrument before and after
// new firmware goes in.
#pragma once

#include <cstdint>

#include "core/SettingMasks.h"
#include "protocol/SettingMode.h"

struct DeviceInfo;
struct DeviceLink;

// The settings mask (SnapshotMask, kSet*) is in core/SettingMasks.h: the type table names each
// logger row's mask with it.

// Reads the settings asked for in *mask from the instrument into snapshot (Get), or writes them
// from snapshot to the instrument (Set; the link's snapshot is replaced by it first).
// One failed setting does not stop the others; an instrument that goes silent is logged into
// again, up to the link's tries. *mask comes back holding the settings done.
// 1 all done; status::command::kPartlyDone some failed; kNoCapability none could be done;
// status::kMissingArgument no snapshot or mask; kInvalidValue bad mode; kNotSupported firmware
// too old; status::port::kFailed the instrument stayed silent; kEchoed/kRelayActive echo or
// relay; kNameUnset the instrument has no name; kCancelled through the progress hook.
int32_t DeviceSettings(DeviceLink* link, DeviceInfo* snapshot, SnapshotMask* mask, SettingMode mode);

// Reads the settings of *mask back from the instrument and compares each with snapshot, field by
// field (the link's snapshot is left as it was). *mask comes back holding the settings the
// instrument holds as the snapshot has them. 1 all of them; status::command::kPartlyDone some
// differ or could not be read; or a failure of the reading as DeviceSettings gives it.
int32_t CheckDeviceSettings(DeviceLink* link, const DeviceInfo& snapshot, SnapshotMask* mask);

// True when the instrument the snapshot describes cannot have the setting (no capability, no
// radio, no modem): asking for it fails by design, not by fault. One bit at a time.
bool SnapshotSettingUnavailable(const DeviceInfo& info, SnapshotMask setting);

// Seconds since 2000-01-01 00:00 in local time: the count the instruments' clocks keep.
constexpr int64_t kUnixTimeOf2000 = 946684800;

// Reads (Get) or sets (Set) the instrument's clock. seconds counts from 2000-01-01 local
// time; in set mode 0 or null means now (the count used is stored back when given).
// 1; status::command::kNoCapability the instrument has no clock (seconds -1); kMissingArgument;
// kInvalidValue a count before 2000 or an unknown mode; kUnparsable the clock could not be read
// or set.
int32_t DeviceTime(DeviceLink* link, int32_t* seconds, SettingMode mode);

// Erases the instrument's stored measurement data after checking that its name is still the one
// in the link's snapshot. 1; status::command::kWrongInstrument another instrument, or its name
// could not be read; kDataMemoryFailed the data memory failed or did not answer; kUnparsable; or
// a code of the exchange.
int32_t EraseData(DeviceLink* link);
