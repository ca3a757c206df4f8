/*
 * Makes the per-user folder that announcements go in and writes announcement files into it.
 * PrepareAnnouncementFolder gets the folder's path from SimAnnouncementFolder, passing
 * IsOwnPrivateFolder as its check. It creates the folder for the owner only, then checks again
 * what is actually there. WriteAnnouncementFile writes the formatted text to a hidden temporary
 * file beside the target and renames it over the target, removing the temporary on any failure.
 */
#include "sim/Announcement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

bool IsOwnPrivateFolder(const std::string& path) {
    struct stat st {};
    // lstat rather than stat, so a link to a folder fails the S_ISDIR test; a folder that group or
    // others may write to also fails.
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string PrepareAnnouncementFolder(std::string* error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder =
        SimAnnouncementFolder(runtime ? runtime : "", static_cast<uint32_t>(::geteuid()), IsOwnPrivateFolder);
    // EEXIST is accepted because whatever already exists is checked just below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = folder + ": " + std::strerror(errno);
        return {};
    }
    // In /tmp the name could have been taken by someone else first.
    if (!IsOwnPrivateFolder(folder)) {
        if (error) *error = folder + ": not a folder of this user's that only this user may write to";
        return {};
    }
    return folder;
}

int32_t WriteAnnouncementFile(const std::string& path, const SimAnnouncement& announcement, std::string* error) {
    const std::string text = FormatSimAnnouncement(announcement);
    if (text.empty()) {
        if (error) *error = "the instrument cannot be described in an announcement (port " + announcement.port + ")";
        return -1;
    }
    // A leading dot keeps readers off the file until it is whole.
    const std::size_t slash = path.rfind('/');
    // Path "d/a.txt" gives "d/.a.txt.XXXXXX"; with no slash, rfind returns npos and slash + 1
    // wraps to 0, so "a.txt" gives ".a.txt.XXXXXX".
    std::string temp = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        return -1;
    }
    std::size_t done = 0;
    int failure = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns zero is reported as EIO so the loop cannot spin forever.
            failure = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && !failure) failure = errno;
    // The rename happens only after the whole text was written and closed, so a partial file never
    // replaces the old one.
    if (!failure && std::rename(temp.c_str(), path.c_str()) != 0) failure = errno;
    if (failure) {
        ::unlink(temp.c_str());
        if (error) *error = path + ": " + std::strerror(failure);
        return -1;
    }
    return 1;
}

}  // namespace sim
