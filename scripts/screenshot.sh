#!/usr/bin/env bash
# Renders the main window (or one of its windows) to a PNG without a display (offscreen platform).
# Usage: scripts/screenshot.sh [OUT.png] [--lang CODE] [extra arguments of veltrix_screenshot]
#   e.g. scripts/screenshot.sh docs/window.png --sample
#        scripts/screenshot.sh window-ja.png --lang ja --demo                (in Japanese)
#        scripts/screenshot.sh friends.png --sample --panel FriendPanel   (a list editor)
#        scripts/screenshot.sh log.png --window log                       (the log window)
#        scripts/screenshot.sh help.png --window help                     (the help window)
#        scripts/screenshot.sh message.png --window message               (the message window)
#        scripts/screenshot.sh picker.png --sample --panel AdvPanel4      (the word picker)
# --lang starts the program with that interface language (en sv dk no fi de fr es it ja tr ar):
# the picture is taken in a temporary program folder whose conf.csv names the language.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build/screenshot}"
out="${1:-$root/window.png}"
shift || true
lang=""
args=()
while [ $# -gt 0 ]; do
    if [ "$1" = "--lang" ] && [ $# -ge 2 ]; then
        lang="$2"
        shift 2
    else
        args+=("$1")
        shift
    fi
done
# A build folder of its own is configured once; an existing one given in BUILD
# (the test build, say) keeps its own configuration.
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRIX_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target veltrix_screenshot veltrix_data >/dev/null
if [ -n "$lang" ]; then
    case "$lang" in
    en | sv | dk | no | fi | de | fr | es | it | ja | tr | ar) ;;
    *)
        echo "unknown language: $lang (en sv dk no fi de fr es it ja tr ar)" >&2
        exit 2
        ;;
    esac
    home="$(mktemp -d)"
    trap 'rm -rf "$home"' EXIT
    mkdir -p "$home/data"
    printf '"Auto","Autointerval","Size","Sizelevel","Savedeleted","Nmbrcleaned","Http","Color","Hint","Lng","Alias"\r\n"off","240000","on","20000","on","0","3","3","on","%s","off"\r\n' \
        "$lang" >"$home/data/conf.csv"
    args=("$home" "${args[@]}")
fi
QT_QPA_PLATFORM=offscreen "$build/bin/veltrix_screenshot" "$out" "${args[@]}"
echo "$out"
