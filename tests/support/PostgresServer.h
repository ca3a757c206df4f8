// A throw-away PostgreSQL server for a test program: started by scripts/postgres.sh in a
// temporary folder of its own on a free port, stopped when it goes (and on request, to play a
// server that went away).
#pragma once

#include <string>

#include "tests/support/TempDir.h"

class PostgresServer {
public:
    PostgresServer() { Start(); }
    ~PostgresServer() { Stop(); }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Starts it (again: the same data, the same port). False with error() saying why.
    bool Start();
    // Stops it at once, as a server that went away.
    void Stop();
    // Stops every process of it with SIGSTOP, as a server that hangs: its system still takes
    // connections and acknowledges what is sent. Thaw lets them go on.
    bool Freeze();
    bool Thaw();

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // The address of a database of this server ("postgresql://postgres@127.0.0.1:PORT/name").
    std::string Address(const std::string& database, const std::string& user = "postgres") const;
    std::string Port() const;

private:
    TempDir dir_;
    std::string address_;
    std::string error_ = "not started";
};
