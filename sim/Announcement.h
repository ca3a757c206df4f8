// The simulator's side of its announcement (core/SimAnnouncement.h): the folder it goes in, and
// writing and taking back the file, so that the updater's port list shows the instrument while
// it runs. The port finder checks the folder and the files the same way from its side.
#pragma once

#include <cstdint>
#include <string>

#include "core/SimAnnouncement.h"

namespace sim {

// Whether path is a folder of the user's own that nobody else may write to, itself no link.
bool IsOwnPrivateFolder(const std::string& path);
// This user's announcement folder, made (for the owner only) when missing. Empty, with the
// reason in error, when it cannot be made or what is there is not a private folder of ours.
std::string PrepareAnnouncementFolder(std::string* error);
// Replaces the file at path with the announcement's text, so that a reader sees the old or the
// new one whole. 1, or -1 with a reason.
int32_t WriteAnnouncementFile(const std::string& path, const SimAnnouncement& announcement, std::string* error);

}  // namespace sim
