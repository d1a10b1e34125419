#!/bin/sh
# Renders a manual page as man does and fails on any warning of groff.
#   check-manpage.sh MAN PAGE
set -eu
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 "$1" --warnings -E UTF-8 -l -Tutf8 -Z "$2" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings"
  exit 1
fi
