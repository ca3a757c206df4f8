/*
 * Reads or writes the radio module's channel and sub-channel, and reads its firmware version, by
 * sending AT commands to the module through the instrument. Each call enters command mode with
 * "+++", waiting for an "OK" and trying at most twice, then runs the wanted commands and always
 * tries to leave with "ATCN" before it returns. Each parameter or save that fails adds a weight (1
 * channel, 2 sub-channel, 4 version, 8 save), and each success sets its mask bit. The weights, the
 * mask and the last negative exchange code decide the returned status.
 */
#include "protocol/RadioConfig.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/SerialPort.h"
#include "protocol/CommandStatus.h"
#include "protocol/CommandSupport.h"
#include "protocol/DeviceCommand.h"
#include "protocol/DeviceLink.h"

namespace {

// An answer counts as accepted only if the exchange succeeded and "OK" appears anywhere in it.
bool HasOk(int32_t r, const char* reply) { return r > 0 && std::strstr(reply, "OK"); }

// A module value may follow an "OK" and its line end; without a "K" it starts the reply.
const char* ModuleValue(const char* reply) {
    const char* k = std::strchr(reply, 'K');
    if (!k) return reply;
    std::size_t rest = std::strlen(k);
    // For example, "OK\r5\r" gives "5\r", read as 5, while "1A\r" has no 'K' and reads whole as
    // 0x1A. A bare "OK" gives the empty text at its end, which sscanf then fails on.
    return k + (rest < 2 ? rest : 2);
}

}  // namespace

int32_t Kx4Config(DeviceLink* link, int32_t* channel, int32_t* subchannel, char* version,
                  SettingMode mode, uint32_t* mask) {
    if (!link || !mask) return status::kMissingArgument;
    char reply[32];
    uint32_t length = 0;
    int32_t elapsed = 0;
    int32_t r = 0;

    bool commandMode = false;
    int32_t entry = status::command::kNoCommandMode;
    // The loop stops at the first "OK".
    for (int attempt = 0; attempt < 2 && !commandMode; ++attempt) {
        length = sizeof reply;
        r = DeviceCommand(link, "+++", 'K', 1500, reply, &length, &elapsed);
        if (HasOk(r, reply))
            commandMode = true;
        else
            entry = r < 0 ? r : status::command::kNoCommandMode;
    }
    // The mask is cleared, and kNoCommandMode is returned whatever code the entry attempt had;
    // that code is only logged.
    if (!commandMode) {
        cmdlib::Log(link, LOG_ERROR, "Kx4Config failed to get into AT command mode: %d (%d ms)", entry,
                    elapsed);
        *mask = 0;
        return status::command::kNoCommandMode;
    }

    // The wanted bits are copied because *mask is later overwritten with the bits actually done.
    const uint32_t wanted = *mask;
    uint32_t done = 0;
    int weights = 0;
    int32_t result = status::kOk;

    if (mode == SettingMode::Set) {
        // A parameter is touched only when it is asked for in the mask and a pointer for it is
        // given.
        if ((wanted & kRadioChannelBit) && channel) {
            // Values go out in upper-case hexadecimal: channel 12 sends "ATHPC\r", and sub-channel
            // 4660 sends "ATDT1234\r".
            const std::string command = StringPrintf("ATHP%X\r", static_cast<unsigned>(*channel));
            length = sizeof reply;
            r = DeviceCommand(link, command.c_str(), 'K', 1500, reply, &length, &elapsed);
            if (HasOk(r, reply)) {
                cmdlib::Log(link, LOG_DETAIL, "Kx4Config set rch to %d (%d ms)", *channel, elapsed);
                done |= kRadioChannelBit;
            } else {
                weights += 1;
                if (r < 0) result = r;
            }
        }
        if ((wanted & kRadioSubchannelBit) && subchannel) {
            const std::string command = StringPrintf("ATDT%X\r", static_cast<unsigned>(*subchannel));
            length = sizeof reply;
            r = DeviceCommand(link, command.c_str(), 'K', 1500, reply, &length, &elapsed);
            if (HasOk(r, reply)) {
                cmdlib::Log(link, LOG_DETAIL, "Kx4Config set rsch to %d (%d ms)", *subchannel, elapsed);
                done |= kRadioSubchannelBit;
            } else {
                weights += 2;
                if (r < 0) result = r;
            }
        }
        // Without this the module forgets the new channel at its next power cycle.
        length = sizeof reply;
        // The save is sent even when no parameter was asked for or both failed.
        r = DeviceCommand(link, "ATWR\r", 'K', 2000, reply, &length, &elapsed);
        if (HasOk(r, reply)) {
            cmdlib::Log(link, LOG_DETAIL, "Kx4Config saved configuration (%d ms)", elapsed);
            // A successful save sets the result back to 1, dropping a negative code from an
            // earlier set. That set's weight still marks its failure.
            result = status::kOk;
        } else {
            weights += 8;
            if (r < 0) result = r;
        }
    } else {
        if ((wanted & kRadioChannelBit) && channel) {
            length = sizeof reply;
            // Queries end at '\r', and the value is parsed as hexadecimal.
            r = DeviceCommand(link, "ATHP\r", '\r', 1500, reply, &length, &elapsed);
            unsigned value = 0;
            if (r <= 0) {
                weights += 1;
            } else if (std::sscanf(ModuleValue(reply), "%x", &value) == 1) {
                *channel = static_cast<int32_t>(value);
                cmdlib::Log(link, LOG_DETAIL, "Kx4Config found rch %d (%d ms)", *channel, elapsed);
                done |= kRadioChannelBit;
            } else {
                cmdlib::Log(link, LOG_DETAIL, "Kx4Config could not find rch (%d ms)", elapsed);
                weights += 1;
            }
        }
        if ((wanted & kRadioSubchannelBit) && subchannel) {
            length = sizeof reply;
            r = DeviceCommand(link, "ATDT\r", '\r', 1500, reply, &length, &elapsed);
            unsigned value = 0;
            if (r <= 0) {
                weights += 2;
            } else if (std::sscanf(ModuleValue(reply), "%x", &value) == 1) {
                *subchannel = static_cast<int32_t>(value);
                cmdlib::Log(link, LOG_DETAIL, "Kx4Config found rsch %d (%d ms)", *subchannel, elapsed);
                done |= kRadioSubchannelBit;
            } else {
                cmdlib::Log(link, LOG_DETAIL, "Kx4Config could not find rsch (%d ms)", elapsed);
                weights += 2;
            }
        }
        if ((wanted & kRadioVersionBit) && version) {
            length = sizeof reply;
            r = DeviceCommand(link, "ATVR\r", '\r', 1500, reply, &length, &elapsed);
            char word[9];
            if (r <= 0) {
                weights += 4;
            } else if (std::sscanf(ModuleValue(reply), "%8s", word) == 1) {
                // At most 9 bytes are copied (8 characters and the terminator), which is why
                // version needs room for 9.
                CopyText(version, sizeof word, word);
                cmdlib::Log(link, LOG_DETAIL, "Kx4Config found rver %s (%d ms)", version, elapsed);
                done |= kRadioVersionBit;
            } else {
                cmdlib::Log(link, LOG_DETAIL, "Kx4Config could not find rver (%d ms)", elapsed);
                weights += 4;
            }
        }
    }

    // Leaving command mode matters more than any value: a module left in it carries no data.
    length = sizeof reply;
    r = DeviceCommand(link, "ATCN\r", 'K', 1500, reply, &length, &elapsed);
    // If the module will not leave command mode, the call returns at once with the mask of what
    // was done, and the weights are not weighed. The code is the exchange's negative code or
    // kNoCapability.
    if (!HasOk(r, reply)) {
        const int32_t code = r < 0 ? r : status::command::kNoCapability;
        cmdlib::Log(link, LOG_ERROR, "Kx4Config failed to get out of AT command mode: %d (%d ms)", code,
                    elapsed);
        *mask = done;
        return code;
    }

    // For example, a failed channel set with the sub-channel done gives kPartlyDone. Nothing done
    // with the result still 1 gives kNoCapability, and nothing done after a negative exchange
    // keeps that code.
    if (result < 0 || weights > 0) {
        if (done)
            result = status::command::kPartlyDone;
        else if (result > 0)
            result = status::command::kNoCapability;  // nothing asked for could be done
        cmdlib::Log(link, LOG_ERROR, "Kx4Config failed with error %d and %d (%d ms)", result, weights,
                    elapsed);
    }
    *mask = done;
    DSDelay(100);
    return result;
}
