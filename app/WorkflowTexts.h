// The operator texts of the update that depend on a status code. caption is the main window's
// caption ("Hendle Firmware Updater"), name the product's display name, port the chosen port as
// the port list shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct InstrumentTypeInfo;

// The "Connection Error" text for a failed connect: port in use, missing, not permitted, not a
// serial port, nothing answering, refused instrument, failed login, anything else. device is the
// path that was really opened (a name without a folder is looked for under /dev/); a missing
// port names it when the operator knows the port by another name.
std::string ConnectionErrorText(int32_t rc, const std::string& caption, const std::string& name,
                                const std::string& port, const InstrumentTypeInfo& typeInfo,
                                const std::string& device = {});

// The "Settings Error" boxes for a failed restore, in the order they are shown.
std::vector<std::string> RestoreErrorTexts(int32_t rs, const std::string& caption, const std::string& name);
// The question whether to update without the settings that could not be read (named; all of them
// when none are named, or the rest of them when partly), and what is said when the answer is no.
std::string SettingsUnreadQuestion(const std::string& caption, const std::string& name,
                                   const std::vector<std::string>& unread, bool partly);
std::string SettingsUnreadStopText(const std::string& caption, const std::string& name);
// The update is not finished: the new firmware is in, the settings named (all of them when none
// are named) are not back on the instrument and wait in settingsPath for the next run.
std::string RestoreUnfinishedText(const std::string& caption, const std::string& name,
                                  const std::vector<std::string>& notRestored, const std::string& settingsPath);

// The text shown for a failure of the loader stage (erase, upload, vectors, reconnect).
std::string LoaderErrorText(int32_t status, const std::string& caption, const std::string& name);

// "Don't Quit Now!": shown when the operator tries to quit while an update runs.
std::string DontQuitText(const std::string& caption, const std::string& name);

// "Data Erase Warning": shown before the first update of a product whose firmware update erases
// the stored measurements.
std::string DataEraseWarningText(const std::string& caption, const std::string& name);

// Versions are carried as whole numbers times 100; shown as 1.58.
std::string VersionText(uint32_t version);
