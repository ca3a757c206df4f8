/*
 * Writes a file through a temporary beside it, named as the target plus a dot and six mkstemp
 * characters and forced to owner-only mode; it is written in full, synced, closed and only then
 * renamed over the target. ProbeFolderWritable tests a folder the same way, under a fixed probe
 * prefix, and then removes its file. The two name checks recognise leftovers of either kind by
 * that shape, and a probe never counts as a temporary for a target.
 */
#include "platform/AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// mkstemp replaces these six characters with letters and digits.
constexpr const char kTemporarySuffix[] = ".XXXXXX";
constexpr std::size_t kTemporaryCharacters = 6;
constexpr const char kProbePrefix[] = ".write-probe";
constexpr mode_t kOwnerOnly = 0600;

// Whether name ends in "." and the six letters and digits mkstemp puts there.
bool EndsInTemporarySuffix(const std::string& name) {
    // A name must hold at least the dot and six characters: "a.Xy12Zq" is 8 long, so the dot is at
    // 1.
    if (name.size() < kTemporaryCharacters + 1) return false;
    const std::size_t dot = name.size() - kTemporaryCharacters - 1;
    if (name[dot] != '.') return false;
    for (std::size_t i = dot + 1; i < name.size(); ++i) {
        const char c = name[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!plain) return false;
    }
    return true;
}

// mkstemp asks for 0600 already; the mode is set again so that it never depends on the umask.
int MakeTemporaryFile(std::string* name) {
    const int fd = mkstemp(name->data());
    if (fd < 0) return -1;
    // errno is saved before close and unlink, which could overwrite it, and restored for the
    // caller.
    if (::fchmod(fd, kOwnerOnly) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(name->c_str());
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

AtomicWriteResult WriteFileAtomically(const std::string& path, std::string_view text) {
    AtomicWriteResult result;
    std::string temp = path + kTemporarySuffix;
    const int fd = MakeTemporaryFile(&temp);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    result.opened = true;
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop resumes at done; a write cut off by a
    // signal is retried.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Each later step runs only while no error is recorded, so the first error is kept. On any
    // error the temporary is unlinked and the target is left untouched.
    if (!result.error && ::fsync(fd) != 0) result.error = errno;
    if (::close(fd) != 0 && !result.error) result.error = errno;
    if (!result.error && std::rename(temp.c_str(), path.c_str()) != 0) result.error = errno;
    if (result.error) ::unlink(temp.c_str());
    return result;
}

int ProbeFolderWritable(const std::string& folder) {
    std::string probe = folder + "/" + kProbePrefix + kTemporarySuffix;
    const int fd = MakeTemporaryFile(&probe);
    if (fd < 0) return errno;
    int error = 0;
    for (;;) {
        const ssize_t n = ::write(fd, "\n", 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        // A write that returns zero sets no errno, so it is reported as EIO.
        error = n < 0 ? errno : EIO;
        break;
    }
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (::unlink(probe.c_str()) != 0 && !error) error = errno;
    return error;
}

bool IsAtomicTemporaryName(const std::string& name, std::string* target) {
    if (!EndsInTemporarySuffix(name)) return false;
    const std::string base = name.substr(0, name.size() - kTemporaryCharacters - 1);
    // The suffix alone, or the probe prefix with it, names no target.
    if (base.empty() || base == kProbePrefix) return false;
    if (target) *target = base;
    return true;
}

bool IsWriteProbeName(const std::string& name) {
    // sizeof counts the prefix's NUL, hence the minus one, so the name must be exactly prefix, dot
    // and six characters.
    return EndsInTemporarySuffix(name) && name.size() == sizeof kProbePrefix - 1 + kTemporaryCharacters + 1 &&
           name.compare(0, sizeof kProbePrefix - 1, kProbePrefix) == 0;
}
