// Finding, waking and logging into an instrument, switching the line rate, and leaving the
// instrument and the port at rest (9600 baud, logged out).
#pragma once

#include <cstdint>

struct DeviceLink;

// Baud table of the connect request's baud index: 0 → 0, 1 → 1200, 2 → 9600 ... 8 → 460800.
constexpr int kBaudIndexResting = 2;
constexpr int kBaudIndexCount = 9;
// The rate for a baud index; 0 for index 0 and for indexes outside the table.
uint32_t BaudRateForIndex(int index);
// The instrument's "set -baud" code for a rate; -1 for a rate it cannot take.
int32_t BaudRateCode(uint32_t rate);

// 1 when name can be a device name; status::command::kName* say why not. The link is not consulted.
int32_t CheckDeviceName(const DeviceLink* link, const char* name);

// "\rquery\r" on a radio link. mode 1 reads the answering device name into buffer (at least 9
// bytes); any other positive mode is the capacity of buffer for the whole reply.
int32_t QueryCommand(DeviceLink* link, char* buffer, int32_t mode);

// "login %s\r" ("login\r" for a null or empty name).
int32_t LoginCommand(DeviceLink* link, const char* name);

// The wake train for sleeping radio instruments: 909 carriage returns 55 ms apart (about 50 s).
int32_t SendWake(DeviceLink* link);
constexpr int32_t kWakePackets = 909;
// The same train with another length; SendWake is SendWakeTrain(link, kWakePackets).
int32_t SendWakeTrain(DeviceLink* link, int32_t packets);

// Asks the instrument to move to rate after its answer; the host follows separately.
int32_t SetBaudCommand(DeviceLink* link, uint32_t rate);

// The whole sign-on. name: in/out, at least 9 bytes, may be empty; password is not used;
// baudIndex: in, the wanted rate; out, the index in use.
int32_t DeviceLogin(DeviceLink* link, char* name, const char* password, int8_t* baudIndex);

// Returns instrument and port to rest. quiet: do not talk to a radio instrument.
// 1 disconnected; 0 the link was not connected; status::command::kNoAnswer a radio instrument did
// not confirm its logout.
int32_t DisconnectDevice(DeviceLink* link, bool quiet);
