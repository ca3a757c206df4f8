# Sourced by the scripts that drive the real window on a virtual X display (screenshots, the
# accessibility check, the focus test under a window manager). Needs $root, the source folder.
#
#   scratch_begin NAME    a scratch folder $work (removed at exit with every process in $pids and
#                         the stand-in web service started with --pid-file "$work/web-stub.pid"),
#                         and preference, data and runtime folders of its own in it, so nothing of
#                         the user's is touched
#   scratch_display       an Xvfb of 1024x768 on a display number nobody holds; sets $display
#                         and exports DISPLAY and QT_QPA_PLATFORM=xcb; exits 2 when it never comes

scratch_begin() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/hendle-$1.XXXXXX")
  scratch_name=$1
  pids=()
  trap scratch_end EXIT
  export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

scratch_end() {
  [ -f "$work/web-stub.pid" ] && bash "$root/scripts/web-stub.sh" --stop "$work/web-stub.pid" >/dev/null 2>&1 || true
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}

scratch_display() {
  local number
  for _ in $(seq 1 20); do
    number=$((100 + RANDOM % 400))
    [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] || break
  done
  Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.txt" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.05; done
  if [ ! -e "/tmp/.X11-unix/X$number" ]; then
    cat "$work/xvfb.txt" >&2
    echo "$scratch_name: no display" >&2
    exit 2
  fi
  display=":$number"
  export DISPLAY=$display QT_QPA_PLATFORM=xcb
}
