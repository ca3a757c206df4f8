#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any is missing.
# With --fuzz also clang and its sanitizer and libFuzzer runtime, for scripts/fuzz.sh; with
# --icons the SVG renderer scripts/render-icons.sh uses (builds use the committed PNGs).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev
  nlohmann-json3-dev
  libudev-dev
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

if [ "${1:-}" = "--icons" ]; then
  install_missing librsvg2-bin
fi
