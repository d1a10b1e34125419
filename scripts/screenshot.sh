#!/usr/bin/env bash
# Renders the main window to a PNG without a display (offscreen platform).
# Usage: scripts/screenshot.sh [OUT.png] [extra arguments of veltrix_screenshot]
#   e.g. scripts/screenshot.sh docs/window.png --sample
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build/screenshot}"
out="${1:-$root/window.png}"
shift || true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRIX_TESTS=OFF >/dev/null
cmake --build "$build" --target veltrix_screenshot >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bin/veltrix_screenshot" "$out" "$@"
echo "$out"
