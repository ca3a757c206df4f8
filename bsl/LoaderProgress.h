// The loader host's progress reports: what the erase and the upload tell a front end as they go.
#pragma once

#include <cstdint>
#include <functional>

// What a progress report is about: the erase or the upload (the letters are the loader commands
// they send), and whether it is under way or finished.
enum class LoaderStep : char {
    Erase = 'X',
    Write = 'W',
};
enum class ProgressPhase : int {
    UnderWay = 1,
    Finished = 2,
};

// Told how far an erase or an upload has come: total and done (segments, or characters of image
// text). Returning false stops the operation (it fails with status::bsl::kCancelled).
using BSLProgressHook = std::function<bool(uint32_t total, uint32_t done, ProgressPhase phase, LoaderStep step)>;
