#!/usr/bin/env bash
# A throw-away PostgreSQL server, for the archive's tests (tests/archive/) and for trying the
# update history on a server by hand: its data, its log and its Unix socket all inside one folder,
# listening on a free TCP port of 127.0.0.1 only.
#
#   scripts/postgres.sh start DIR   make a server in DIR when DIR has none yet, and start it; prints
#                                   one line, its address: postgresql://postgres@127.0.0.1:PORT/postgres
#   scripts/postgres.sh stop DIR    stop it at once, as a crash would (the next start recovers);
#                                   nothing to do when it is not running
#   scripts/postgres.sh freeze DIR  stop every process of the server with SIGSTOP: it answers
#                                   nothing, while its system still takes connections and data, as
#                                   a server that hangs does
#   scripts/postgres.sh thaw DIR    let them go on (SIGCONT)
#
# The superuser "postgres" connects without a password, through the socket and from 127.0.0.1;
# any other role must give its password. Started again in the same DIR, the server keeps its port
# and so its address. It is made for tests: it does not sync to disk, and what it holds survives a
# stopped server, not a stopped machine.
#
# initdb and postgres refuse to run as root: as root, they run as the system user postgres
# (Debian's postgresql package makes it), who is given DIR; otherwise as the caller.
set -euo pipefail

usage() { sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; }

command=${1:-}
dir=${2:-}
if [ -z "$command" ] || [ -z "$dir" ] || [ $# -ne 2 ]; then
    usage >&2
    exit 2
fi

# The server's programs: where pg_config says, else the newest of Debian's versions.
find_bindir() {
    local candidate
    if command -v pg_config >/dev/null 2>&1; then
        candidate=$(pg_config --bindir 2>/dev/null || true)
        if [ -x "$candidate/initdb" ] && [ -x "$candidate/pg_ctl" ]; then
            echo "$candidate"
            return 0
        fi
    fi
    for candidate in $(printf "%s\n" /usr/lib/postgresql/*/bin | sort -V -r); do
        if [ -x "$candidate/initdb" ] && [ -x "$candidate/pg_ctl" ]; then
            echo "$candidate"
            return 0
        fi
    done
    echo "postgres.sh: the PostgreSQL server's programs (initdb, pg_ctl) are not installed (scripts/install-deps.sh)" >&2
    return 1
}

# Runs a server program as the user who owns the server, from inside DIR (a caller's folder that
# user may not enter would only draw warnings).
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        (cd "$dir" && runuser -u postgres -- "$@")
    else
        (cd "$dir" && "$@")
    fi
}

bindir=$(find_bindir)
data="$dir/data"

running() { [ -f "$data/postmaster.pid" ] && as_owner "$bindir/pg_ctl" -D "$data" status >/dev/null 2>&1; }

address() { echo "postgresql://postgres@127.0.0.1:$(cat "$dir/port")/postgres"; }

# A port nothing answers on now; the server may still lose it to someone else before it binds,
# which start_server notices.
free_port() {
    local port
    for _ in $(seq 100); do
        port=$((20000 + RANDOM % 40000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    echo "postgres.sh: found no free port" >&2
    return 1
}

make_server() {
    if [ "$(id -u)" -eq 0 ]; then
        if ! id postgres >/dev/null 2>&1; then
            echo "postgres.sh: running as root needs the system user postgres (Debian's postgresql package makes it)" >&2
            exit 1
        fi
        chown postgres: "$dir"
        if ! runuser -u postgres -- test -w "$dir" -a -x "$dir"; then
            echo "postgres.sh: the user postgres cannot use $dir (a folder above it is closed to it)" >&2
            exit 1
        fi
    fi
    if ! as_owner "$bindir/initdb" -D "$data" -U postgres -A trust -E UTF8 --locale=C --no-sync \
            >"$dir/initdb.log" 2>&1; then
        echo "postgres.sh: initdb failed:" >&2
        cat "$dir/initdb.log" >&2
        exit 1
    fi
    cat >>"$data/postgresql.conf" <<EOF

# scripts/postgres.sh: a throw-away server for tests.
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir'
fsync = off
full_page_writes = off
shared_buffers = 32MB
max_connections = 50
EOF
    cat >"$data/pg_hba.conf" <<'EOF'
# scripts/postgres.sh: the superuser without a password, every other role with its own.
local all all                     trust
host  all postgres 127.0.0.1/32   trust
host  all all      127.0.0.1/32   scram-sha-256
EOF
}

# Starts the server on a port; false when it did not start (the port may have been taken).
start_server() {
    as_owner "$bindir/pg_ctl" -D "$data" -l "$dir/server.log" -w -t 60 -o "-p $1" start >/dev/null 2>&1
}

start() {
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    data="$dir/data"
    case "$dir" in
        *\'*) echo "postgres.sh: a folder whose name holds a quote cannot take a server: $dir" >&2; exit 2 ;;
    esac
    if [ -f "$dir/port" ] && running; then
        address
        return 0
    fi
    [ -d "$data" ] || make_server
    local port attempt
    if [ -f "$dir/port" ]; then
        # Started before: the same port, so that its address stays the same.
        port=$(cat "$dir/port")
        if ! start_server "$port"; then
            echo "postgres.sh: the server did not start again on port $port:" >&2
            tail -n 20 "$dir/server.log" >&2 || true
            exit 1
        fi
    else
        for attempt in 1 2 3 4 5; do
            port=$(free_port)
            if start_server "$port"; then break; fi
            if [ "$attempt" -eq 5 ]; then
                echo "postgres.sh: the server did not start:" >&2
                tail -n 20 "$dir/server.log" >&2 || true
                exit 1
            fi
        done
        echo "$port" >"$dir/port"
    fi
    address
}

# The server's processes: the postmaster (the first line of its pid file) and its children.
server_processes() {
    local main
    main=$(head -n 1 "$data/postmaster.pid" 2>/dev/null || true)
    case "$main" in
        '' | *[!0-9]*) echo "postgres.sh: no server is running in $dir" >&2; return 1 ;;
    esac
    echo "$main"
    pgrep -P "$main" || true
}

stop() {
    [ -d "$dir" ] || return 0
    dir=$(cd "$dir" && pwd)
    data="$dir/data"
    running || return 0
    # A frozen server takes the stop only once it runs again.
    # shellcheck disable=SC2046
    kill -CONT $(server_processes 2>/dev/null) 2>/dev/null || true
    as_owner "$bindir/pg_ctl" -D "$data" -m immediate -w -t 60 stop >/dev/null
}

signal_server() {
    [ -d "$dir" ] || { echo "postgres.sh: no server in $dir" >&2; exit 1; }
    dir=$(cd "$dir" && pwd)
    data="$dir/data"
    local pids
    pids=$(server_processes) || exit 1
    # The postmaster first when freezing, so that it starts no new process meanwhile.
    # shellcheck disable=SC2086
    kill "-$1" $pids
}

case "$command" in
    start) start ;;
    stop) stop ;;
    freeze) signal_server STOP ;;
    thaw) signal_server CONT ;;
    *) usage >&2; exit 2 ;;
esac
