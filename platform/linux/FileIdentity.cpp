/*
 * Reports a file's device and inode pair, returning 0 or stat's errno; a null identity only tests.
 */
#include "platform/FileIdentity.h"

#include <sys/stat.h>

#include <cerrno>

int FileIdentityOf(const std::string& path, FileIdentity* identity) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return errno;
    if (identity) *identity = {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
    return 0;
}
