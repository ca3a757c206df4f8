#include "tests/support/PostgresServer.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Wraps the text in single quotes and turns each inner quote into '\'' (close, escaped quote,
// reopen). For example, a'b becomes 'a'\''b'.
std::string ShellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs scripts/postgres.sh; its output (both streams) in *output, true when it succeeded.
bool RunServerScript(const std::string& action, const std::string& folder, std::string* output) {
    // Only the script path and the folder are quoted. The action is put into the command as it is
    // given.
    const std::string command = "bash " + ShellQuoted(std::string(HENDLE_SOURCE_DIR) + "/scripts/postgres.sh") + " " +
                                action + " " + ShellQuoted(folder) + " 2>&1";
    output->clear();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return false;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) *output += buffer;
    const int status = ::pclose(pipe);
    while (!output->empty() && (output->back() == '\n' || output->back() == '\r')) output->pop_back();
    return status == 0;
}

}  // namespace

bool PostgresServer::Start() {
    std::string output;
    const bool started = RunServerScript("start", dir_.path(), &output);
    // Any other output, including a failed run, is kept in error_ for error() and ok().
    if (started && output.rfind("postgresql://", 0) == 0 && output.find('\n') == std::string::npos) {
        address_ = output;
        error_.clear();
        return true;
    }
    error_ = "scripts/postgres.sh start failed:\n" + output;
    return false;
}

void PostgresServer::Stop() {
    std::string output;
    EXPECT_TRUE(RunServerScript("stop", dir_.path(), &output)) << output;
}

bool PostgresServer::Freeze() {
    std::string output;
    const bool frozen = RunServerScript("freeze", dir_.path(), &output);
    EXPECT_TRUE(frozen) << output;
    return frozen;
}

bool PostgresServer::Thaw() {
    std::string output;
    const bool thawed = RunServerScript("thaw", dir_.path(), &output);
    EXPECT_TRUE(thawed) << output;
    return thawed;
}

std::string PostgresServer::Address(const std::string& database, const std::string& user) const {
    std::string address = address_.substr(0, address_.rfind('/') + 1) + database;
    return address.replace(std::string("postgresql://").size(), std::string("postgres").size(), user);
}

std::string PostgresServer::Port() const {
    const std::size_t colon = address_.rfind(':');
    // Takes the text between the last ':' and the last '/', for example "5432".
    return address_.substr(colon + 1, address_.rfind('/') - colon - 1);
}
