#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any is missing, in one
# apt transaction. Options add what other scripts need (several may be given):
#   --fuzz         clang and its sanitizer and libFuzzer runtime, for scripts/fuzz.sh (and the
#                  test build, which is made with clang)
#   --package      what scripts/package.sh needs to make and check the Debian package
#   --screenshots  what scripts/screenshots.sh needs to picture the window on a virtual display
#   --window-manager  a virtual display with a window manager and keys sent to it, for the window's
#                  focus test (tests/gui/focus-under-window-manager.sh)
#   --a11y         what scripts/a11y-check.sh needs to read the window's accessibility tree on a
#                  virtual display, as a screen reader reads it
#   --icons        the SVG renderer scripts/render-icons.sh uses (builds use the committed PNGs)
#   --windows      the mingw-w64 cross-compiler, GoogleTest's sources and Wine for scripts/windows.sh
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev
  nlohmann-json3-dev
  libudev-dev
  libcurl4-openssl-dev  # the web layer's HTTP client
  libssl-dev            # SHA-256 of the update's own files (libcrypto)
  php-cli               # the stand-in web service (webstub/) the web tests run against
  libsqlite3-dev        # the update history's archive file (archive/)
  libpq-dev             # the update history on a PostgreSQL server (archive/)
  postgresql            # the throw-away server the archive's tests start (scripts/postgres.sh)
  qt6-base-dev
  srecord
  time
)

for option in "$@"; do
  case "$option" in
    --fuzz)
      # libFuzzer and the sanitizer runtimes: the runtime package of the default clang's version.
      packages+=(clang libclang-rt-dev)
      ;;
    --package)
      # dpkg-shlibdeps (dpkg-dev) finds the libraries the programs link for the package's
      # Depends; desktop-file-validate checks the menu entry.
      packages+=(dpkg-dev desktop-file-utils)
      ;;
    --screenshots)
      # A virtual X display, keys sent to it, and pictures taken of it.
      packages+=(xvfb xauth xdotool imagemagick)
      ;;
    --window-manager)
      # Where the desktop puts the focus after a box closes is the window manager's choice.
      packages+=(xvfb xauth xdotool openbox)
      ;;
    --a11y)
      # A virtual X display, a session bus of its own, the accessibility bus and registry the
      # toolkit's bridge talks to, and the client library a screen reader reads the tree through
      # (from Python).
      packages+=(xvfb xauth dbus at-spi2-core python3 python3-gi gir1.2-atspi-2.0)
      ;;
    --icons)
      packages+=(librsvg2-bin)
      ;;
    --windows)
      # The posix-threads g++ (std::thread), GoogleTest built from source for the target, Wine to
      # run what is built, and python3 for the joined COM ports of the driver's tests
      # (scripts/com-pair.py).
      packages+=(g++-mingw-w64-x86-64-posix googletest wine64 python3)
      ;;
    *)
      echo "install-deps.sh: unknown option $option" >&2
      exit 2
      ;;
  esac
done

missing_of() {
  local missing=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  echo "${missing[*]}"
}

install_missing() {
  local missing
  missing=$(missing_of "$@")
  [ -n "$missing" ] || return 0
  echo "Installing: $missing"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  # shellcheck disable=SC2086
  $SUDO apt-get update -qq
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -qq --no-install-recommends $missing
}

install_missing "${packages[@]}"
