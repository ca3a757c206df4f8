/*
 * Reads and writes the stored preferences through a QSettings opened under the organisation and
 * application names, a fresh one per call, so a read sees what the last write synced.
 */
#include "gui/Preferences.h"

#include <QSettings>
#include <QString>

Preferences ReadPreferences() {
    QSettings settings(kPreferencesOrganisation, kPreferencesApplication);
    Preferences p;
    p.findAllComms = settings.value("FindAllComms", 0).toBool();
    // Set rather than read: whatever VerboseLog holds, a stored 0 included, the log stays verbose.
    p.verboseLog = true;
    p.commPort = settings.value("CommPort", QString()).toString().toStdString();
    p.webHost = settings.value("WebHost", QString()).toString().toStdString();
    p.historyDb = settings.value("HistoryDb", QString()).toString().toStdString();
    p.trustedKeys = settings.value("TrustedKeys", QString()).toString().toStdString();
    p.requireSigned = settings.value("RequireSigned", 0).toBool();
    return p;
}

// WebHost and HistoryDb are not touched here, so whatever is stored for them stays as it was.
void WritePreferences(const Preferences& p) {
    QSettings settings(kPreferencesOrganisation, kPreferencesApplication);
    // 0/1 numbers, as the maker's tools read them.
    settings.setValue("FindAllComms", p.findAllComms ? 1 : 0);
    settings.setValue("VerboseLog", p.verboseLog ? 1 : 0);
    settings.setValue("CommPort", QString::fromStdString(p.commPort));
    settings.setValue("RequireSigned", p.requireSigned ? 1 : 0);
    // No folder is no key at all, not an empty name for one.
    if (p.trustedKeys.empty())
        settings.remove("TrustedKeys");
    else
        settings.setValue("TrustedKeys", QString::fromStdString(p.trustedKeys));
    // Flushes to the store now, so the next read, here or by another tool, sees these values.
    settings.sync();
}
