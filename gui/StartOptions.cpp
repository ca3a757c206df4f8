#include "gui/StartOptions.h"

namespace {

// "--name VALUE" or "--name=VALUE"; true when arguments[*i] is the option (and then *i points at
// the last argument it used).
bool TakeValue(const QStringList& arguments, qsizetype* i, const QString& name, std::string* value) {
    const QString& a = arguments.at(*i);
    if (a.startsWith(name + "=")) {
        *value = a.mid(name.size() + 1).toStdString();
        return true;
    }
    if (a != name) return false;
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
