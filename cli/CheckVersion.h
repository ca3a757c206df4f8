// --check-version: asks the maker's web host whether a newer firmware than the loaded one has been
// published, and prints what the window would show.
#pragma once

#include <ostream>
#include <string>

// Exit statuses of --check-version.
constexpr int kExitUpToDate = 0;
constexpr int kExitCheckFailed = 2;
constexpr int kExitNewerAvailable = 3;

// currentVersion is the loaded image's version x 100. The question whether to open a newer
// version's link is answered Yes only when yes is set, and then the link is printed, never opened.
int RunCheckVersion(const std::string& webHost, int currentVersion, const std::string& productText, bool yes,
                    std::ostream& out);
