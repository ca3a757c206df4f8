// --check-version: asks the maker's web host whether a newer firmware than the loaded one has been
// published, and prints what the window would show.
#pragma once

#include <ostream>
#include <string>

// Exit statuses of --check-version; 1 and 2 keep their meaning of every run (the image failed,
// bad arguments), so a script can tell a refused command line from a failed check.
constexpr int kExitUpToDate = 0;
constexpr int kExitNewerAvailable = 3;
constexpr int kExitCheckFailed = 4;

// currentVersion is the loaded image's version x 100. The question whether to open a newer
// version's link is answered Yes only when yes is set, and then the link is printed, never opened.
int RunCheckVersion(const std::string& webHost, int currentVersion, const std::string& productText, bool yes,
                    std::ostream& out);
