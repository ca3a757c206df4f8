#include "app/WorkflowTexts.h"

#include "core/InstrumentTypes.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/PortStatus.h"
#include "protocol/CommandStatus.h"
#include "session/SessionStatus.h"

std::string ConnectionErrorText(int32_t rc, const std::string& caption, const std::string& name,
                                const std::string& port, const InstrumentTypeInfo& typeInfo,
                                const std::string& device) {
    const std::string quoted = "\"" + port + "\"";
    switch (rc) {
        case status::port::kInUse:
            return "Comm Port " + quoted + " is already in use by another application.\n" +
                   "Please choose a new Comm Port to use or quit the application using this port.";
        case status::port::kMissing: {
            std::string text = "Comm Port " + quoted + " isn't available.\nPlease choose a new Comm Port to use.";
            // "ttyUSB9" was looked for as /dev/ttyUSB9: say where, or the operator cannot tell
            // a typing error from an adapter that is not plugged in.
            if (!device.empty() && device != port) text += "\n\nNo serial port was found at " + device + ".";
            return text;
        }
        case status::port::kNotSerial:
            return "The " + caption + " is unable to connect to your " + name + "\n on Comm Port " + quoted +
                   ".\n\n" + (device.empty() ? port : device) + " is not a serial port.\n" +
                   "Please choose the Comm Port your " + name + " is connected to.";
        case status::port::kAccessDenied:
            return "Comm Port " + quoted + " can't be opened: you don't have permission to use it.\n" +
                   "Serial ports belong to the \"dialout\" group. Add your user to it with\n" +
                   "    sudo usermod -aG dialout $USER\n" +
                   "then log out and back in, and try again.";
        case status::command::kNothingAnswers:
        case status::port::kFailed:
            return "The " + caption + " is unable to connect to your " + name + "\n on Comm Port " +
                   quoted + ".\n\nPlease check your serial cable and Comm Port choice.";
        case status::session::kNotSupported:
            if (typeInfo.version != 0 && typeInfo.type != kTypeUnknown)
                return "The " + caption + " does not support your " + typeInfo.displayName + "\n" +
                       "running version " + std::to_string(typeInfo.version) + ".";
            return "The " + caption + " is unable to connect to your unknown device" + "\n on Comm Port " +
                   quoted + ".\n\nPlease check your serial cable and Comm Port choice.\n\n" +
                   "Please verify the device connected is a \"" + name + "\" and has a version of\n" +
                   "firmware that supports updates.";
        case status::session::kLoginRefused:
            return "The " + caption + " is unable to log into to your " + name + "\n on Comm Port " +
                   quoted + ".\n\nPlease try again or contact your Velmora representative.";
        default:
            return "The " + caption + " is unable to connect to your " + name + "\n on Comm Port " +
                   quoted + ".\n\nPlease check your serial cable and Comm Port choice.\nError " +
                   std::to_string(rc);
    }
}

std::vector<std::string> RestoreErrorTexts(int32_t rs, const std::string& caption, const std::string& name) {
    const std::string generic = "The " + caption + " failed to restore the settings for your " + name +
                                ".\n\nPlease try again.\n\n[Error " + std::to_string(rs) + "]";
    switch (rs) {
        case status::session::kSettingsFileMissing:
            return {"The " + caption + " couldn't find the settings file for your " + name +
                        ".\n\nPlease try again or contact Velmora for help.",
                    generic};
        case status::session::kSettingsFileDamaged:
            return {"The settings file for your " + name + " is damaged: it was changed or cut short after it " +
                    "was saved, so the " + caption + " did not write any of it to your " + name +
                    ".\n\nThe file is kept as it is. Please contact Velmora for help.\n\nError: " +
                    std::to_string(rs)};
        case status::session::kSettingsFileDenied:
        case status::session::kSettingsFileUnreadable:
            return {"The " + caption + " failed to read the settings file for your " + name +
                    ".\n\nPlease try again or contact Velmora for help." + "\n\nError: " + std::to_string(rs)};
        case status::command::kPartlyDone:
            return {"The " + caption + " failed to restore some of the settings for your " + name +
                    ".\n\nPlease check the settings after this updater is finished."};
        default:
            return {generic};
    }
}

std::string SettingsUnreadQuestion(const std::string& caption, const std::string& name,
                                   const std::vector<std::string>& unread, bool partly) {
    std::string text = "The " + caption + " could not read ";
    if (unread.empty()) {
        text += partly ? "all the settings from your " + name + "." : "the settings from your " + name + ".";
    } else {
        text += "these settings from your " + name + ":";
        for (const std::string& setting : unread) text += "\n  " + setting;
    }
    text += "\n\nThe update erases them, and what was not read cannot be written back: if you go on, ";
    text += partly ? "those settings are lost; the others are written back." : "they are lost.";
    return text + "\n\nClick OK to load the new firmware without them.\nClick CANCEL to stop with nothing changed, "
                  "and try again.";
}

std::string SettingsUnreadStopText(const std::string& caption, const std::string& name) {
    return "Nothing on your " + name + " was changed.\n\nCheck the cable and the connection, then run the " + caption +
           " again: a noisy line is the usual reason why a setting cannot be read. To load the new firmware " +
           "without the settings that cannot be read, run it again and answer OK yourself.";
}

std::string RestoreUnfinishedText(const std::string& caption, const std::string& name,
                                  const std::vector<std::string>& notRestored, const std::string& settingsPath) {
    std::string text = "The new firmware is in your " + name + ", but ";
    if (notRestored.empty()) {
        text += "its settings are not all back on it yet.";
    } else {
        text += "these settings are not back on it yet:";
        for (const std::string& setting : notRestored) text += "\n  " + setting;
    }
    return text + "\n\nThey are safe in\n" + settingsPath + "\n\nRun the " + caption +
           " again to finish the update: it writes back only the settings. If they are refused again, " +
           "keep that file and contact Velmora for help.";
}

std::string LoaderErrorText(int32_t status, const std::string& caption, const std::string& name) {
    return "The " + caption + " encountered an error working with your " + name +
           ".\n\nPlease try again.\n\n[Error " + std::to_string(status) + "]";
}

std::string DontQuitText(const std::string& caption, const std::string& name) {
    return "The " + caption + " is updating your " + name + "!\nThis process should NOT be interrupted.\n\n" +
           "Your " + name + " may be unusable or have missing settings\n" +
           "until you complete the firmware update process.\n\n" + "Click OK to continue updating your" +
           " " + name + ".\n";
}

std::string DataEraseWarningText(const std::string& caption, const std::string& name) {
    return "WARNING: The " + caption + " will erase all measurement data\n stored in your " + name +
           ".\n\n Please download any data you want to save before continuing.";
}

std::string VersionText(uint32_t version) {
    return StringPrintf("%u.%02u", version / 100, version % 100);
}
