// A session of a type row, with no link, and a temporary folder for its settings file.
#pragma once

#include <string>

#include "core/InstrumentTypes.h"
#include "session/InstrumentSession.h"
#include "tests/support/TempDir.h"

struct FileRig {
    TempDir dir;
    InstrumentSession session{nullptr};
    explicit FileRig(int row) { SetRow(session, row); }
    static void SetRow(InstrumentSession& s, int row) {
        s.typeIndex = static_cast<int8_t>(row);
        SetInstrumentType(row, 999, &s.typeInfo);
    }
    std::string Path(const char* name = "x.settings.txt") const { return dir.file(name); }
};
