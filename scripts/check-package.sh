#!/usr/bin/env bash
# Checks what a build installs and, given one, the Debian package made from it: exactly the
# expected files (the programs, the menu entry and icons when the window program is built, the
# udev rule, README.Debian), a menu entry desktop-file-validate accepts, a well-formed udev rule,
# and maintainer scripts that are executable, tell about the dialout group, reload udev and never
# fail where there is no udev. Nothing is installed on this machine: the build goes into a
# temporary DESTDIR and the package is only read.
#
#   scripts/check-package.sh --build DIR [--deb FILE] [--strict]
#
# CMAKE names the cmake to install with (default: the one on PATH).
# --strict fails when desktop-file-validate (desktop-file-utils) is missing instead of skipping
# that one check; scripts/package.sh installs it and passes --strict.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build="" deb="" strict=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --deb) deb=$2; shift 2 ;;
    --strict) strict=1; shift ;;
    *) echo "usage: $0 --build DIR [--deb FILE] [--strict]" >&2; exit 2 ;;
  esac
done
[ -n "$build" ] || { echo "usage: $0 --build DIR [--deb FILE] [--strict]" >&2; exit 2; }

parts="$build/packaging-parts.txt"
[ -f "$parts" ] || { echo "check-package: $parts is missing; configure $build first" >&2; exit 1; }
window=$(sed -n 's/^window=//p' "$parts")
rules_dir=$(sed -n 's/^udev_rules_dir=//p' "$parts")

failures=0
fail() { echo "check-package: FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "check-package: ok: $*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/hendle-package-check.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The files a /usr install must hold, and nothing else: hendle-fwgen, static libraries or test
# programs showing up here would be a fault too.
expected() {
  {
    echo usr/bin/hendle-cli
    echo usr/bin/hendle-sign
    echo usr/bin/hendle-sim
    case "$rules_dir" in
      /*) echo "${rules_dir#/}/70-hendle-cable.rules" ;;
      *) echo "usr/$rules_dir/70-hendle-cable.rules" ;;
    esac
    echo usr/share/doc/hendle-updater/README.Debian
    if [ "$window" = ON ]; then
      echo usr/bin/hendle-updater
      echo usr/share/applications/hendle-updater.desktop
      for size in 16 32 48 64 128 256; do
        if [ -f "$root/gui/icons/hendle-updater-$size.png" ]; then
          echo "usr/share/icons/hicolor/${size}x${size}/apps/hendle-updater.png"
        fi
      done
      if [ -f "$root/gui/icons/hendle-updater.svg" ]; then
        echo usr/share/icons/hicolor/scalable/apps/hendle-updater.svg
      fi
    fi
  } | sort
}
expected >"$work/expected.txt"
if [ "$window" = ON ] && ! grep -q '/icons/' "$work/expected.txt"; then
  echo "check-package: warning: the window program has no icons in gui/icons/; its menu entry will show none" >&2
fi

compare_list() {  # what, actual list file
  if diff -u "$work/expected.txt" "$2" >"$work/diff.txt"; then
    pass "$1 holds exactly the $(wc -l <"$work/expected.txt") expected files"
  else
    fail "$1 differs from the expected files (- missing, + unexpected):"
    sed -n '3,$p' "$work/diff.txt" | grep '^[-+]' >&2 || true
  fi
}

validate_desktop() {  # file, what
  if command -v desktop-file-validate >/dev/null 2>&1; then
    if desktop-file-validate "$1" >"$work/desktop.txt" 2>&1 && [ ! -s "$work/desktop.txt" ]; then
      pass "desktop-file-validate accepts $2"
    else
      fail "desktop-file-validate on $2:"
      cat "$work/desktop.txt" >&2
    fi
  elif [ "$strict" = 1 ]; then
    fail "desktop-file-validate is missing (package desktop-file-utils)"
  else
    echo "check-package: skipped: desktop-file-validate is not installed (package desktop-file-utils)"
  fi
}

# udev has no checker of its own on Debian 12 (udevadm verify came later); this catches what
# would make udev skip a line: every clause KEY[{attr}] op "value", joined by commas.
check_rule() {  # file
  local clause='[A-Z_]+(\{[^}]+\})?[[:space:]]*(==|!=|\+=|-=|:=|=)[[:space:]]*"[^"]*"'
  local bad
  bad=$(grep -v -E '^[[:space:]]*(#|$)' "$1" |
        grep -v -E "^[[:space:]]*$clause([[:space:]]*,[[:space:]]*$clause)*[[:space:]]*\$" || true)
  if [ -n "$bad" ]; then
    fail "malformed lines in the udev rule:"
    echo "$bad" >&2
  elif grep -E -q '^[^#]*ATTRS\{idProduct\}=="6a2c".*ENV\{ID_MM_DEVICE_IGNORE\}="1"' "$1"; then
    pass "the udev rule is well formed and keeps ModemManager off product 6a2c"
  else
    fail "the udev rule does not set ID_MM_DEVICE_IGNORE for the cable (product 6a2c)"
  fi
}

# The maintainer scripts run with udevadm failing (as in a container without udev): they must
# still succeed, and the postinst must tell about the dialout group.
check_maintainer_scripts() {  # folder holding postinst and postrm
  local dir=$1 stub="$work/stub" before=$failures
  mkdir -p "$stub"
  printf '#!/bin/sh\necho "$*" >>"%s/udevadm.calls"\nexit 1\n' "$work" >"$stub/udevadm"
  chmod +x "$stub/udevadm"
  ln -sf "$(command -v cat)" "$stub/cat"
  for script in postinst postrm; do
    if [ ! -x "$dir/$script" ]; then
      fail "$script is missing or not executable"
      continue
    fi
    sh -n "$dir/$script" || { fail "$script does not parse"; continue; }
    local action=configure
    [ "$script" = postrm ] && action=remove
    if ! PATH="$stub" /bin/sh "$dir/$script" "$action" >"$work/$script.out" 2>&1; then
      fail "$script $action fails when udevadm fails"
      cat "$work/$script.out" >&2
    fi
  done
  grep -q 'usermod -aG dialout' "$work/postinst.out" 2>/dev/null ||
    fail "the postinst does not tell how to join the dialout group"
  for script in postinst postrm; do
    grep -q 'udevadm control --reload-rules' "$dir/$script" 2>/dev/null ||
      fail "the $script does not reload the udev rules"
  done
  # Where udev runs, the stub must have been called by both.
  if [ -d /run/udev ]; then
    [ "$(grep -c '^control --reload-rules$' "$work/udevadm.calls" 2>/dev/null)" = 2 ] ||
      fail "postinst and postrm did not both call udevadm"
  fi
  rm -f "$work/udevadm.calls"
  [ "$failures" -gt "$before" ] || pass "postinst and postrm reload udev, never fail without it, postinst names dialout"
}

# 1. The source files themselves.
validate_desktop "$root/packaging/hendle-updater.desktop" packaging/hendle-updater.desktop
check_rule "$root/packaging/70-hendle-cable.rules"

# 2. An install to /usr under a DESTDIR.
stage="$work/stage"
DESTDIR="$stage" "${CMAKE:-cmake}" --install "$build" --prefix /usr >"$work/install.txt" 2>&1 ||
  { cat "$work/install.txt" >&2; fail "cmake --install $build"; exit 1; }
(cd "$stage" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$work/installed.txt"
compare_list "the DESTDIR install" "$work/installed.txt"
for program in hendle-cli hendle-sign hendle-sim hendle-updater; do
  f="$stage/usr/bin/$program"
  if [ -e "$f" ] && [ ! -x "$f" ]; then fail "$program is installed without execute permission"; fi
done

# 3. The package.
if [ -n "$deb" ]; then
  [ -f "$deb" ] || { fail "no package at $deb"; exit 1; }
  dpkg-deb -c "$deb" >"$work/contents.txt"
  # Regular files and links only; the paths are the sixth column, "./usr/bin/..." (a link's
  # target follows " -> ").
  awk '$1 ~ /^[-l]/ { sub(/^\.\//, "", $6); print $6 }' "$work/contents.txt" | sort >"$work/packaged.txt"
  compare_list "the package" "$work/packaged.txt"
  if awk '{ print $2 }' "$work/contents.txt" | grep -v -q '^root/root$'; then
    fail "the package holds files not owned by root"
  fi
  awk '$1 ~ /^-/ && $6 ~ /\/usr\/bin\// && $1 !~ /^-rwxr-xr-x/ { bad = 1 } END { exit bad }' \
    "$work/contents.txt" || fail "a program in the package is not mode 0755"

  dpkg-deb -I "$deb" >"$work/info.txt"
  before=$failures
  field() { sed -n "s/^ $1: //p" "$work/info.txt"; }
  [ "$(field Package)" = hendle-updater ] || fail "the package is not named hendle-updater"
  [ -n "$(field Version)" ] || fail "the package has no version"
  case "$(field Maintainer)" in "Velmora Devices, Inc <"*@*">") ;; *) fail "the maintainer is '$(field Maintainer)'" ;; esac
  [ -n "$(field Section)" ] || fail "the package has no section"
  [ -n "$(field Description)" ] || fail "the package has no description"
  field Depends | grep -q 'libc6' || fail "the package does not depend on libc6: '$(field Depends)'"
  for script in postinst postrm; do
    grep -q -E "^ +[0-9]+ bytes, +[0-9]+ lines +\* +$script " "$work/info.txt" ||
      fail "the package's $script is missing or not executable"
  done
  [ "$failures" -gt "$before" ] || pass "control: $(field Package) $(field Version), section $(field Section), Depends: $(field Depends)"

  dpkg-deb -e "$deb" "$work/control"
  check_maintainer_scripts "$work/control"
  if [ "$window" = ON ]; then
    dpkg-deb -x "$deb" "$work/unpacked"
    validate_desktop "$work/unpacked/usr/share/applications/hendle-updater.desktop" "the packaged menu entry"
  fi
else
  check_maintainer_scripts "$root/packaging"
fi

if [ "$failures" -gt 0 ]; then
  echo "check-package: $failures check(s) failed" >&2
  exit 1
fi
echo "check-package: all checks passed"
