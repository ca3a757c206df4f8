/*
 * Reads a whole file into a string only when it is a regular file no larger than the limit, and
 * reports a missing name, a non-file, an oversized file or a failed read through SmallFileResult;
 * text is cleared first, so it holds data only on Read.
 */
#include "platform/SmallFile.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/PathNames.h"

SmallFileResult ReadSmallFile(const std::string& path, std::size_t limit, std::string* text) {
    SmallFileResult result;
    if (!text) {
        result.error = EINVAL;
        return result;
    }
    text->clear();
    std::error_code error;
    const std::filesystem::path name = FileSystemPath(path);
    const std::filesystem::file_status status = std::filesystem::status(name, error);
    // status() also sets error for a missing name, so not_found is tested before error to report
    // Missing rather than EIO.
    if (status.type() == std::filesystem::file_type::not_found) {
        result.outcome = SmallFileOutcome::Missing;
        result.error = ENOENT;
        return result;
    }
    if (error) {
        result.error = EIO;
        return result;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        result.outcome = SmallFileOutcome::NotAFile;
        result.what = status.type() == std::filesystem::file_type::directory ? "a folder" : "not a regular file";
        return result;
    }
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        result.error = EACCES;
        return result;
    }
    // One byte past the limit tells a file at the limit from a longer one.
    std::string data;
    char block[4096];
    // The C++ library throws from deep inside a read the system fails: that is a failed read.
    bool failed = false;
    try {
        while (in) {
            in.read(block, sizeof block);
            data.append(block, static_cast<std::size_t>(in.gcount()));
            // With limit 10, an 11-byte file gives data.size() 11 after the first block and is
            // TooLarge; a 10-byte file ends the loop at end of file and is Read.
            if (data.size() > limit) {
                result.outcome = SmallFileOutcome::TooLarge;
                return result;
            }
        }
    } catch (const std::ios_base::failure&) {
        failed = true;
    }
    if (failed || in.bad()) {
        result.error = EIO;
        return result;
    }
    *text = std::move(data);
    result.outcome = SmallFileOutcome::Read;
    return result;
}
