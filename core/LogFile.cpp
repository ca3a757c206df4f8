#include "core/LogFile.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/CalendarTime.h"
#include "core/Status.h"
#include "core/Text.h"

namespace {

bool ValidLevel(uint32_t level) {
    return level == LOG_OFF || level == LOG_ERROR || level == LOG_INFO || level == LOG_DETAIL ||
           level == LOG_TRACE;
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The caller's format with its arguments, whatever its length.
std::string FormatText(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format ? format : "", copy);
    va_end(copy);
    if (n <= 0) return {};
    std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format ? format : "", args);
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace

LogFile::LogFile(const char* path, uint32_t level, bool truncate)
    : path_(path ? path : "error.txt"), level_(ValidLevel(level) ? level : LOG_ERROR) {
    if (truncate) std::remove(path_.c_str());
}

bool LogFile::CreateIfMissing(const std::string& path) const {
    if (!createFile) return true;
    const int error = createFile(path);
    return error == 0 || error == EEXIST;
}

bool LogFile::SetLevel(uint32_t level) {
    if (!ValidLevel(level)) return false;
    level_ = level;
    return true;
}

std::string LogFile::Stamp(std::time_t t) {
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm tm = LocalCalendarTime(t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d %s %d %d:%02d:%02d", tm.tm_mday,
                  kMonths[(tm.tm_mon % 12 + 12) % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return buf;
}

int LogMessage(LogFile* log, uint32_t level, const char* tag, const char* format, ...) {
    // LOG_OFF is a file level only: a message at it would pass the comparison in a silenced log.
    if (!log || level == LOG_OFF || log->level_ < level) return 0;
    FilePtr f;
    if (log->openForAppend)
        f.reset(log->openForAppend(log->path_));
    else if (log->CreateIfMissing(log->path_))
        f.reset(std::fopen(log->path_.c_str(), "ab"));
    if (!f) return 0;

    std::string stamp = LogFile::Stamp(log->clock());
    // A line is one line whatever it quotes: an instrument's reply, a name or a path holding
    // control characters is written with them as visible escapes ("\r", "\x1B"), so that nothing
    // in a message can end the line early or act on the window or terminal that shows the log.
    const std::string shownTag = ShownText(tag ? tag : "", KeptControls::Tabs);
    int head = std::fprintf(f.get(), "%s - %s: ", stamp.c_str(), shownTag.c_str());
    va_list args;
    va_start(args, format);
    const std::string message = ShownText(FormatText(format, args), KeptControls::Tabs);
    va_end(args);
    const std::size_t put = std::fwrite(message.data(), 1, message.size(), f.get());
    int body = put == message.size() ? static_cast<int>(message.size()) : -1;
    int tail = std::fprintf(f.get(), "\r\n");
    long size = std::ftell(f.get());
    f.reset();

    if (log->sizeLimit != 0 && size > static_cast<long>(log->sizeLimit)) log->KeepTail(log->sizeLimit);
    int total = 0;
    for (int n : {head, body, tail})
        if (n > 0) total += n;
    return total;
}

long LogFile::FileSize() const {
    FilePtr f(std::fopen(path_.c_str(), "r"));
    if (!f) return status::FromErrno(errno);
    std::fflush(f.get());
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return status::FromErrno(errno);
    long pos = std::ftell(f.get());
    if (pos < 0) return status::FromErrno(errno);
    return pos;
}

bool LogFile::KeepTail(uint32_t maxBytes) {
    FilePtr in(std::fopen(path_.c_str(), "rb"));
    if (!in) return false;
    if (std::fseek(in.get(), 0, SEEK_END) != 0) return false;
    long size = std::ftell(in.get());
    if (size < 0) return false;
    if (size < static_cast<long>(maxBytes)) return true;
    if (std::fseek(in.get(), size - static_cast<long>(maxBytes), SEEK_SET) != 0) return false;
    for (int c = std::fgetc(in.get()); c != EOF && c != '\n'; c = std::fgetc(in.get())) {
    }

    // A temporary file left by an interrupted trim would otherwise be appended to.
    std::string tempPath = path_ + ".temp";
    std::remove(tempPath.c_str());
    // The copy takes the log's place: it is made as the log is.
    if (!CreateIfMissing(tempPath)) return false;
    FilePtr out(std::fopen(tempPath.c_str(), "ab"));
    if (!out) return false;
    std::vector<char> buffer;
    try {
        buffer.resize(maxBytes);
    } catch (const std::bad_alloc&) {
        out.reset();
        std::remove(tempPath.c_str());
        return false;
    }
    std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in.get());
    std::size_t put = std::fwrite(buffer.data(), 1, got, out.get());
    bool flushed = std::fflush(out.get()) == 0;
    in.reset();
    out.reset();
    if (put != got || !flushed) {
        // Never swap in a short copy: the log stays as it was.
        std::remove(tempPath.c_str());
        return false;
    }
    std::remove(path_.c_str());
    return std::rename(tempPath.c_str(), path_.c_str()) == 0;
}
