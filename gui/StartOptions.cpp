/*
 * Turns the command line into StartOptions in one pass that tests each argument against the exact
 * switches first, then against the valued options through TakeValue, which may consume the
 * argument after it. The help request is answered separately, from the raw argv.
 */
#include "gui/StartOptions.h"

namespace {

// "--name VALUE" or "--name=VALUE"; true when arguments[*i] is the option (and then *i points at
// the last argument it used).
bool TakeValue(const QStringList& arguments, qsizetype* i, const QString& name, std::string* value) {
    const QString& a = arguments.at(*i);
    // The "=" form keeps everything after the first "=", so "--port=" gives an empty value and
    // "--port=a=b" gives "a=b".
    if (a.startsWith(name + "=")) {
        *value = a.mid(name.size() + 1).toStdString();
        return true;
    }
    if (a != name) return false;
    // With no argument left, the option still counts as matched and value keeps what it had;
    // otherwise the next argument is taken whatever it looks like, so "--port -rep" makes "-rep"
    // the port.
    if (*i + 1 < arguments.size()) {
        ++*i;
        *value = arguments.at(*i).toStdString();
    }
    return true;
}

}  // namespace

StartOptions ParseStartArguments(const QStringList& arguments) {
    StartOptions o;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == QLatin1String("-factory")) {
            o.factory = true;
        } else if (a == QLatin1String("-rep")) {
            o.rep = true;
        } else if (a == QLatin1String("--require-signed")) {
            o.requireSigned = true;
        } else if (TakeValue(arguments, &i, "--port", &o.port)) {
        } else if (TakeValue(arguments, &i, "--work-folder", &o.workFolder)) {
        } else if (TakeValue(arguments, &i, "--web-host", &o.webHost)) {
        } else if (TakeValue(arguments, &i, "--history-db", &o.historyDb)) {
        } else if (TakeValue(arguments, &i, "--trusted-keys", &o.trustedKeys)) {
        }
    }
    return o;
}

const char* const kUpdaterUsage =
    "Usage: hendle-updater [OPTION]...\n"
    "The window of the Hendle firmware updater: pick the reader's port and press Start.\n"
    "\n"
    "  -rep                  repair use: firmware files can be opened\n"
    "  -factory              factory use: files, a replacement serial number, data kept\n"
    "  --port PORT           choose this port at start\n"
    "  --work-folder DIR     keep the update's files and the log in DIR\n"
    "  --history-db WHERE    the update history: a SQLite file or a postgresql:// address\n"
    "  --trusted-keys DIR    trust the signatures of the keys in DIR besides the maker's\n"
    "  --require-signed      load only signed firmware files\n"
    "  --web-host URL        the maker's web service for the version check and feedback\n"
    "  -h, --help            print this and end\n"
    "\n"
    "Without a display, hendle-cli updates from the command line.\n";

bool AsksForUsage(int argc, char** argv) {
    // Starts at 1 to skip the program's name; "-h" anywhere after it is enough.
    for (int i = 1; i < argc; ++i) {
        // A null argv entry is compared as an empty string rather than dereferenced.
        const std::string a = argv[i] ? argv[i] : "";
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}
