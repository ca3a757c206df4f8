#!/usr/bin/env bash
# Starts the stand-in for the maker's software web service (webstub/router.php) with PHP's
# built-in server on 127.0.0.1, and prints its base address once it answers.
#
#   scripts/web-stub.sh [--port N] [--docs DIR] [--store DIR] [--foreground | --pid-file FILE]
#   scripts/web-stub.sh --stop FILE
#
#   --port N         listen on port N; 0 or none: a free port
#   --docs DIR       the version documents, one file per path: DIR/versionfinder/Hendle-C-Firmware.txt
#                    answers GET /versionfinder/Hendle-C-Firmware.txt (default: webstub/docs)
#   --store DIR      where each feedback submission gets a folder (default: a new temporary folder)
#   --foreground     serve until Ctrl+C
#   --pid-file FILE  (background, the default) where the server's process id goes
#                    (default: DIR/web-stub.pid of the store folder); the server's log is beside it
#   --stop FILE      stop the server whose process id FILE holds
#
# Point the updater at it: hendle-cli --web-host "$(scripts/web-stub.sh ...)" --check-version
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
port=0
docs="$here/webstub/docs"
store=""
foreground=0
pid_file=""

usage() { sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; }

# True while the process runs (a zombie waiting for its reaper has ended).
running() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [[ "$stat" != Z* ]]
}

# The server leads a process group of its own with its workers.
stop_group() {
    local pid=$1
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
        running "$pid" || break
        sleep 0.05
    done
    kill -KILL -- "-$pid" 2>/dev/null || true
}

stop_server() {
    local file=$1 pid
    [ -f "$file" ] || { echo "web-stub: no pid file $file" >&2; return 1; }
    pid=$(cat "$file")
    [[ "$pid" =~ ^[0-9]+$ ]] || { echo "web-stub: $file holds no process id" >&2; return 1; }
    stop_group "$pid"
    rm -f "$file"
}

while [ $# -gt 0 ]; do
    case "$1" in
        --port) port=${2:?--port needs a number}; shift 2 ;;
        --docs) docs=${2:?--docs needs a folder}; shift 2 ;;
        --store) store=${2:?--store needs a folder}; shift 2 ;;
        --foreground) foreground=1; shift ;;
        --pid-file) pid_file=${2:?--pid-file needs a file name}; shift 2 ;;
        --stop) stop_server "${2:?--stop needs the pid file}"; exit $? ;;
        -h|--help) usage; exit 0 ;;
        *) echo "web-stub: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
done

command -v php >/dev/null || { echo "web-stub: php is not installed (scripts/install-deps.sh)" >&2; exit 1; }
[[ "$port" =~ ^[0-9]+$ ]] || { echo "web-stub: --port takes a number" >&2; exit 2; }
[ -d "$docs" ] || { echo "web-stub: no documents folder $docs" >&2; exit 1; }
docs=$(cd "$docs" && pwd)
if [ -z "$store" ]; then store=$(mktemp -d "${TMPDIR:-/tmp}/web-stub.XXXXXX"); fi
mkdir -p "$store"
store=$(cd "$store" && pwd)
[ -n "$pid_file" ] || pid_file="$store/web-stub.pid"
log_file="${pid_file%.pid}.log"

free_port() {
    php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); $n = stream_socket_get_name($s, false);
            echo substr($n, strrpos($n, ":") + 1);'
}

# True once GET / answers 200.
answers() {
    local reply
    { exec 3<>"/dev/tcp/127.0.0.1/$1"; } 2>/dev/null || return 1
    printf 'GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
    IFS= read -r -t 2 reply <&3 || true
    exec 3<&- 3>&-
    [[ "$reply" == HTTP/*" 200"* ]]
}

# A file upload near 8 MB plus the log fits; a slow request does not hold the others up.
start_server() {
    WEBSTUB_DOCS="$docs" WEBSTUB_STORE="$store" PHP_CLI_SERVER_WORKERS=4 \
        setsid php -n -d upload_max_filesize=16M -d post_max_size=24M -d max_file_uploads=20 \
        -d max_execution_time=0 -d display_errors=stderr \
        -S "127.0.0.1:$1" -t "$here/webstub" "$here/webstub/router.php" >"$log_file" 2>&1 </dev/null &
    pid=$!
}

# A free port can be taken by someone else before the server binds it: try a few.
for attempt in 1 2 3 4 5; do
    chosen=$port
    [ "$chosen" -ne 0 ] || chosen=$(free_port)
    start_server "$chosen"
    for _ in $(seq 100); do
        if answers "$chosen"; then break 2; fi
        running "$pid" || break
        sleep 0.05
    done
    kill -TERM -- "-$pid" 2>/dev/null || true
    if [ "$port" -ne 0 ] || [ "$attempt" -eq 5 ]; then
        echo "web-stub: the server did not start on port $chosen:" >&2
        cat "$log_file" >&2
        exit 1
    fi
done

echo "$pid" >"$pid_file"
echo "http://127.0.0.1:$chosen"
if [ "$foreground" -eq 1 ]; then
    trap 'stop_group "$pid"; rm -f "$pid_file"; exit 0' INT TERM HUP
    echo "web-stub: documents $docs, submissions $store, log $log_file; Ctrl+C stops it" >&2
    while running "$pid"; do sleep 1; done
fi
