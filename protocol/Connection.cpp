/*
 * Checks and applies a link's options, then connects: ConnectDevice clears what is known of the
 * instrument, picks the try count by the requested link kind, and opens the port only when the
 * link is not yet connected. It then stores the request as connectParams and installs
 * TeardownDeviceLink as the link's disconnect. When asked, it configures the radio module before
 * DeviceLogin. The rate and user name the login settled on go back into the caller's request.
 */
#include "protocol/Connection.h"

#include <cstring>

#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/SerialPort.h"
#include "protocol/CommandStatus.h"
#include "protocol/CommandSupport.h"
#include "protocol/DeviceLink.h"
#include "protocol/RadioConfig.h"
#include "protocol/SignOn.h"

int32_t DeviceOptions(DeviceLink* link, LinkOptions* options, SettingMode mode) {
    if (!link || !options) return status::kMissingArgument;
    if (mode == SettingMode::Get) {
        *options = link->options;
        return status::kOk;
    }
    // The limit of 12 is checked before 0 is replaced by its default, so the defaults land in the
    // caller's record as well.
    if (options->triesDirect > 12 || options->triesRadio > 12) return status::command::kInvalidValue;
    if (options->triesDirect == 0) options->triesDirect = 3;
    if (options->triesRadio == 0) options->triesRadio = 5;
    if (options->echoMode < kEchoNone || options->echoMode > (kEchoReplies | kEchoCommands)) return status::command::kInvalidValue;
    if (options->extraWaitMs > 30000) return status::command::kInvalidValue;
    // The link takes the options only after every check has passed, so rejected options leave its
    // own options untouched.
    link->options = *options;
    // Chosen by the kind the link is connected with now; ConnectDevice picks again from the
    // requested kind.
    link->tries = link->connectParams.linkKind == kLinkRadio ? link->options.triesRadio
                                                                     : link->options.triesDirect;
    return status::kOk;
}

int32_t ConnectDevice(DeviceLink* link, ConnectRequest* request) {
    if (!link || !request) return status::kMissingArgument;
    if (!link->replyBuffer) return status::kNoMemory;

    link->info = DeviceInfo{};
    link->deviceCounter = 0;

    switch (request->linkKind) {
        case kLinkNone: return status::command::kInvalidValue;
        case kLinkDirect: link->tries = link->options.triesDirect; break;
        case kLinkRadio: link->tries = link->options.triesRadio; break;
        default:
            // A known kind this program does not serve gives kNotSupported; any other unknown
            // value counts as a missing argument.
            for (uint8_t unserved : kUnservedLinkKinds) {
                if (request->linkKind == unserved) return status::command::kNotSupported;
            }
            return status::kMissingArgument;
    }
    if (request->baudIndex == 0) request->baudIndex = kBaudIndexResting;

    // A link that is already connected keeps its open port, so it is not opened a second time.
    if (link->connectParams.linkKind == kLinkNone) {
        const int32_t r = DSOpen(link, request->portName.c_str(), 9600);
        if (r < 0) return r;
    }
    link->connectParams = *request;
    link->disconnect = &TeardownDeviceLink;
    DSDelay(100);

    if (link->connectParams.linkKind == kLinkRadio && link->connectParams.configureRadio) {
        // Radio setup runs on a fixed 3 tries; the radio try count is restored afterwards.
        link->tries = 3;
        uint32_t mask = kRadioChannelBit | kRadioSubchannelBit;
        const int32_t r = Kx4Config(link, &link->connectParams.radioParam1,
                                    &link->connectParams.radioParam2, nullptr, SettingMode::Set, &mask);
        // Any setup failure is reported as kNoCommandMode. Resetting linkKind lets the next
        // ConnectDevice open the port again.
        if (r != status::kOk) {
            if (!link->options.keepPortOpen) {
                link->connectParams.linkKind = kLinkNone;
                DSClose(link);
            }
            return status::command::kNoCommandMode;
        }
        link->tries = link->options.triesRadio;
    }

    int8_t baudIndex = static_cast<int8_t>(link->connectParams.baudIndex);
    const int32_t result =
        DeviceLogin(link, link->connectParams.user, link->connectParams.password, &baudIndex);
    // The caller learns the rate in use and, on a radio link, the name that answered.
    link->connectParams.baudIndex = static_cast<decltype(link->connectParams.baudIndex)>(baudIndex);
    request->baudIndex = link->connectParams.baudIndex;
    std::memcpy(request->user, link->connectParams.user, sizeof request->user);

    // A failed login follows the same rule: the port closes unless keepPortOpen is set, and the
    // link counts as unconnected.
    if (result < 0 && !link->options.keepPortOpen) {
        DSClose(link);
        link->connectParams.linkKind = kLinkNone;
    }
    return result;
}

void TeardownDeviceLink(DeviceLink* link) {
    if (!link || link->connectParams.linkKind == kLinkNone) return;
    // Cleared first so that the disconnect also closes the port.
    link->options.keepPortOpen = false;
    DisconnectDevice(link, false);
}
