// What an update changes on purpose even when it keeps every setting: the one list the tests and
// the sweep compare an instrument's settings after an update against. Anything else that differs
// from before the update was lost or garbled.
#pragma once

#include <span>
#include <string>

#include <nlohmann/json.hpp>

namespace updatechanges {

struct IntendedChange {
    const char* family;  // the family code the change is made in
    const char* path;    // JSON pointer into the simulated instrument's settings
    const char* why;
    // The value the setting must have after the update, from the settings before it; null: the
    // new firmware decides, and any value it gives is right.
    nlohmann::json (*after)(const nlohmann::json& before);
};

std::span<const IntendedChange> IntendedChanges();

// The settings an update of a family's instrument must leave: before, with every intended change
// made (a value the new firmware decides taken from now).
nlohmann::json SettingsAfterUpdate(const std::string& family, const nlohmann::json& before,
                                   const nlohmann::json& now);

}  // namespace updatechanges
