#!/usr/bin/env bash
# Renders the window's icon from its drawing, gui/icons/hendle-updater.svg, to the PNG sizes the
# window and the desktop use (gui/icons/hendle-updater-<N>.png). The PNGs are committed, so a build
# needs no renderer: run this after changing the drawing, and commit what it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v rsvg-convert >/dev/null; then
  echo "render-icons.sh: rsvg-convert is missing (scripts/install-deps.sh --icons installs it)" >&2
  exit 1
fi
for size in 16 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio \
    --output "gui/icons/hendle-updater-$size.png" gui/icons/hendle-updater.svg
done
echo "Wrote gui/icons/hendle-updater-{16,32,48,64,128,256}.png"
