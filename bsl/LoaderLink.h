// The host side of the conversation with an instrument's resident loader (TovoBSL): starting it
// from the running firmware, finding one that is already listening, and the framed, check-summed
// command exchange that erasing and programming are built on.
//
// A frame is the command letter, its payload, ".", four hex digits of the checksum and a carriage
// return. The checksum is (46 + letter + payload characters) modulo 65535 - 46 being the "." -
// which is what the loaders in the field check, so it must not be "corrected" to 65536.
#pragma once

#include <cstdint>

#include "bsl/HostBSL.h"

constexpr uint32_t kBslMaxPayload = 512;           // hex digits of one command (256 bytes of image)
constexpr uint32_t kBslMaxNumbers = 128;           // numbers in one BSLCommandWords call
constexpr uint32_t kBslReplyCapacity = 20;         // characters of a reply kept; buffers hold 21
constexpr uint32_t kBslRetryPauseMs = 175;         // between tries of any loader exchange
constexpr uint32_t kBslFirmwareBaud = 9600;        // the instrument firmware's own rate

// One exchange, no retry: sends letter + payload (count characters, at most 512) as a frame,
// waits up to 1000 ms for waitFor and reads up to 20 characters into reply (at least 21 bytes,
// always terminated). Returns the number of reply characters when the loader acknowledged ("+"
// first, or second after a stray character), status::bsl::kRefused when it refused or answered
// nonsense, kBadRequest for a payload too long (nothing sent), kMissingArgument without a reply
// buffer or without a payload (only "g" has none), status::port::kFailed without a held port or
// when nothing came back, or a serial driver code.
// elapsedMs (may be null) receives the exchange's duration.
int32_t BSLCommand(HostBSL* bsl, char letter, const char* payload, uint32_t count, char waitFor,
                   char* reply, uint32_t* elapsedMs);

// As BSLCommand, with a payload of up to 128 numbers, each as five hex digits when extended is
// set and as four otherwise. More numbers, or more digits than one frame carries, give
// kBadRequest.
int32_t BSLCommandWords(HostBSL* bsl, char letter, const uint32_t* numbers, uint32_t count,
                        char waitFor, char* reply, uint32_t* elapsedMs, bool extended);

// Is a loader listening on the port? Opens it at baud (or switches a held port to baud), sends a
// carriage return and looks at the answer: status::bsl::kLoaderActive a loader in conversation
// ("?"), kLoaderWaiting a loader waiting for a connection ("$"), status::port::kFailed nothing
// recognisable; or the open's failure. The port stays held either way; BSLClose releases it.
int32_t BSLCheck(HostBSL* bsl, const char* portName, uint32_t baud);

// Starts the loader through the running firmware ("boot REMM") at 9600 baud, then opens a
// conversation with it at loaderBaud ("\r" answered "$", "P" answered "#"). 1 on success, also
// when a loader was already running; status::bsl::kLoaderError error answers, kNoLoader no
// loader, kNoUsableAnswer with no tries, or a serial driver code.
int32_t BSLInvocation(HostBSL* bsl, uint32_t loaderBaud);

// Opens the port, starts or finds the loader and asks its version ("g", answered "+%d+"). When
// the firmware cannot start a loader, one found at loaderBaud is taken as it is: in a conversation,
// or waiting for one, which is then opened as BSLInvocation opens it. Returns the loader version,
// or a negative code after closing the port again.
int32_t BSLConnect(HostBSL* bsl, const char* portName, uint32_t loaderBaud, bool reportProgress,
                   uint32_t tries);

// Releases a held port. 0 when none was held, else the close's result.
int32_t BSLClose(HostBSL* bsl);
