#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any is missing.
# With --fuzz also clang and its sanitizer and libFuzzer runtime, for scripts/fuzz.sh; with
# --package what scripts/package.sh needs to make and check the Debian package; with
# --screenshots what scripts/screenshots.sh needs to picture the window on a virtual display;
# with --icons the SVG renderer scripts/render-icons.sh uses (builds use the committed PNGs); with
# --windows the mingw-w64 cross-compiler, GoogleTest's sources and Wine for scripts/windows.sh.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev
  nlohmann-json3-dev
  libudev-dev
  libcurl4-openssl-dev  # the web layer's HTTP client
  php-cli               # the stand-in web service (webstub/) the web tests run against
  qt6-base-dev
  srecord
  time
)

install_missing() {
  local missing=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

install_missing "${packages[@]}"

if [ "${1:-}" = "--fuzz" ]; then
  install_missing clang
  # libFuzzer and the sanitizer runtimes come with the runtime package of clang's own version.
  version=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  install_missing "libclang-rt-$version-dev"
fi

if [ "${1:-}" = "--package" ]; then
  # dpkg-shlibdeps (dpkg-dev) finds the libraries the programs link for the package's Depends;
  # desktop-file-validate checks the menu entry.
  install_missing dpkg-dev desktop-file-utils
fi

if [ "${1:-}" = "--screenshots" ]; then
  # A virtual X display, keys sent to it, and pictures taken of it (scripts/screenshots.sh).
  install_missing xvfb xauth xdotool imagemagick
fi

if [ "${1:-}" = "--icons" ]; then
  install_missing librsvg2-bin
fi

if [ "${1:-}" = "--windows" ]; then
  # The posix-threads g++ (std::thread), GoogleTest built from source for the target, Wine to run
  # what is built, and python3 for the joined COM ports of the driver's tests (scripts/com-pair.py).
  install_missing g++-mingw-w64-x86-64-posix googletest wine64 python3
fi
