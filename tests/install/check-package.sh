#!/bin/sh
# Packs a build tree as CPack's DEB generator does for `make package` and
# checks the package: its files, what it leaves to the user, its dependencies
# and the systemd units.
#   check-package.sh BUILD PREFIX VERSION
set -eu
build=$1 prefix=${2%/} version=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=0
fail() { echo "package: $*"; failed=1; }

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  exit 1
fi
deb=$(ls "$out"/veltrix_"$version"_*.deb)
files=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|')

for file in bin/veltrix share/veltrix/data/install.ini share/veltrix/data/en.csv share/veltrix/data/ar.csv \
    share/veltrix/data/Veltrix.html share/veltrix/data/demo/01-friend-weekend-plans.eml \
    share/applications/veltrix.desktop share/icons/hicolor/scalable/apps/veltrix.svg \
    share/man/man1/veltrix.1.gz share/bash-completion/completions/veltrix \
    share/metainfo/org.veltrix.veltrix.metainfo.xml share/systemd/user/veltrix-autopilot.service \
    share/systemd/user/veltrix-clean.service share/systemd/user/veltrix-clean.timer \
    share/doc/veltrix/copyright share/doc/veltrix/changelog.gz; do
  printf '%s\n' "$files" | grep -qx "$prefix/$file" || fail "$prefix/$file is missing"
done
# The user's own files are made at the first start in the user's folder, never shipped;
# nor are the sources of the installed files.
for file in $(printf '%s\n' "$files" | grep -E '/data/(conf|users|server|friend|good|bad|newenemy|enemy|alias|log|autopilot)\.csv$|\.in$|/data/(man|completion|debian|systemd|icons)/'); do
  fail "$file does not belong in the package"
done
for file in $files; do
  case "$prefix/" in "$file"*) continue ;; esac  # a folder above the prefix
  case "$file" in "$prefix"/*) ;; *) fail "$file is outside $prefix" ;; esac
done

[ "$(dpkg-deb -f "$deb" Package)" = veltrix ] || fail "the package is not named veltrix"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6sql6 libqt6sql6-sqlite \
    libqt6svg6 libgmime-3.0-0; do
  printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$library" ||
    fail "Depends lacks $library: $depends"
done

for unit in clean autopilot; do
  exec=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ".$prefix/share/systemd/user/veltrix-$unit.service" |
    grep '^ExecStart=')
  [ "$exec" = "ExecStart=$prefix/bin/veltrix $unit" ] || fail "veltrix-$unit.service runs \"$exec\""
done
exit $failed
