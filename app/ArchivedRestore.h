// Writing an instrument's archived settings back from the update history, as its own run in the
// same frame an update runs in: connect, read the instrument's own serial number, choose only its
// own entry, ask, then the update's restore (every setting read back). Its state is its own.
#pragma once

#include <cstdint>
#include <string>

#include "app/RunEnd.h"
#include "app/UpdateResult.h"
#include "archive/SettingsArchive.h"
#include "core/InstrumentTypes.h"

class Updater;
struct SettingsRestoreRequest;

class ArchivedRestore {
public:
    ArchivedRestore(Updater& app, const SettingsRestoreRequest& request);
    ArchivedRestore(const ArchivedRestore&) = delete;
    ArchivedRestore& operator=(const ArchivedRestore&) = delete;

    // Runs it in its frame, tells how it ended and returns what it came to.
    UpdateResult Run();

private:
    int32_t Restore();
    int32_t ChooseEntry(const std::string& serialNumber, ArchiveEntry* chosen);
    // Ends the run with its message (told once the port is closed). Cancel is "cancelled", any
    // other end of this run a refusal.
    int32_t Fails(int32_t code, const std::string& text, int kind = kTellError);
    std::string PortText() const;

    Updater& app_;
    const SettingsRestoreRequest& request_;
    InstrumentTypeInfo typeInfo_{};
    InstrumentReport instrument_;
    RunFailure failure_;
    std::string successText_;
    bool writing_ = false;  // the settings have begun to be written
};
