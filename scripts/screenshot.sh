#!/usr/bin/env bash
# Renders the main window (or one of its windows) to a PNG without a display (offscreen platform).
# Usage: scripts/screenshot.sh [OUT.png] [extra arguments of veltrix_screenshot]
#   e.g. scripts/screenshot.sh docs/window.png --sample
#        scripts/screenshot.sh friends.png --sample --panel FriendPanel   (a list editor)
#        scripts/screenshot.sh log.png --window log                       (the log window)
#        scripts/screenshot.sh help.png --window help                     (the help window)
#        scripts/screenshot.sh message.png --window message               (the message window)
#        scripts/screenshot.sh picker.png --sample --panel AdvPanel4      (the word picker)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build/screenshot}"
out="${1:-$root/window.png}"
shift || true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRIX_TESTS=OFF >/dev/null
cmake --build "$build" --target veltrix_screenshot >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bin/veltrix_screenshot" "$out" "$@"
echo "$out"
