/*
 * Finds the user's data folder by the XDG rules and reads the host name, each giving an empty
 * string when it cannot.
 */
#include "platform/Environment.h"

#include <cstdlib>

#include <unistd.h>

std::string UserDataFolder() {
    std::string base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME counts; otherwise HOME plus /.local/share is used.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return {};
        base = std::string(home) + "/.local/share";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}
