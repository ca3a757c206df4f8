// The command tables of the instrument families. Every family starts from the commands all
// firmware shares; a family with commands of its own adds them in its own function here (or in a
// file beside this one) and is chosen in MakeProfile.
#include "core/InstrumentTypes.h"
#include "sim/Application.h"
#include "sim/CommandLanguage.h"
#include "sim/LoggerSettings.h"
#include "sim/Reply.h"
#include "sim/Sdi12Sensor.h"
#include "sim/SessionCommands.h"

namespace sim {

namespace {

using nlohmann::json;

// The word the updater sends with "boot" to start the resident loader.
constexpr std::string_view kLoaderWord = "REMM";

std::vector<AppCommand> CommonCommands() {
    return {
        {"get -ver",
         [](AppContext& ctx, std::string_view args) {
             if (!args.empty()) return reply::Error();
             return reply::Value(ctx.state.identity);
         }},
        {"boot",
         [](AppContext& ctx, std::string_view args) {
             if (args != kLoaderWord) return reply::Error();
             ctx.EnterLoader();
             return reply::Ok();
         }},
    };
}

// What every family's firmware keeps is what its own commands reach; the shared part reaches
// none, so it keeps nothing. A family that keeps a setting adds it together with its commands.
json NoSettings(const InstrumentState&) { return json::object(); }

AppProfile CommonProfile(const char* name) {
    AppProfile p;
    p.name = name;
    p.commands = CommonCommands();
    p.initialSettings = NoSettings;
    p.factorySettings = NoSettings;
    return p;
}

}  // namespace

AppProfile MakeProfile(int typeIndex, bool radioLink) {
    const char* code = InstrumentTypeCode(typeIndex);
    AppProfile profile = CommonProfile(code ? code : "UNKNOWN");
    AddLoggerSettings(profile, typeIndex, radioLink);
    AddSessionCommands(profile, typeIndex, radioLink);
    AddCommandLanguage(profile, typeIndex, radioLink);
    if (typeIndex == kTypeDigitalSensor) AddSdi12PassThrough(&profile);
    return profile;
}

}  // namespace sim
