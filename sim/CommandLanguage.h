// The instrument's text command language as the updater's sign-on uses it: identification, the
// line-rate switch, the oldest Orlo generation's status report, and query/login/logout on a
// radio link. Added to every family's profile by MakeProfile.
#pragma once

#include "sim/Application.h"

namespace sim {

// Orlo firmware before this version has the older command set: it rejects "get -ver" and
// reports through "show".
constexpr int kOrloNewerCommandSet = 200;

// Adds the commands to profile. On a radio link the instrument ignores empty lines, answers
// "query" with its name, takes "login" only for its own name and sleeps after "logout" until a
// wake train (a long run of carriage returns) arrives.
void AddCommandLanguage(AppProfile& profile, int typeIndex, bool radioLink);

}  // namespace sim
