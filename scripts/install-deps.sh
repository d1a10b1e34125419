#!/usr/bin/env bash
# Installs the Debian packages Veltrix needs. Idempotent, and quiet when
# everything is already there.
#   scripts/install-deps.sh          what building and running needs
#   scripts/install-deps.sh --test   that, plus what the tests need (Dovecot)
#   scripts/install-deps.sh --fuzz   that, plus clang and libFuzzer for make fuzz
#   scripts/install-deps.sh --bench  what the tests need, plus mpop for make bench
#   scripts/install-deps.sh --package  what building needs, plus lintian for make package
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  libqt6sql6-sqlite
  libgmime-3.0-dev
  libssl-dev
  # SASL logins (SCRAM, CRAM-MD5, PLAIN, LOGIN) go through GNU SASL.
  libgsasl-dev
  # Glyphs for the Japanese and Arabic interface texts (a minimal system has neither;
  # DejaVu has no slanted Arabic, which the slogan needs).
  fonts-ipafont-gothic fonts-dejavu-core fonts-arabeyes
)
# The tests start private Dovecot and GNU mailutils pop3d instances of their own and make
# certificates with openssl;
# they check the desktop entry, the AppStream metadata, the manual page and the
# Debian package (dpkg-shlibdeps of dpkg-dev) with the tools of these packages.
test_packages=(openssl dovecot-core dovecot-pop3d mailutils-pop3d desktop-file-utils appstream man-db dpkg-dev)
[ "${1:-}" = "--test" ] && packages+=("${test_packages[@]}")
# The benchmark serves generated mail with the tests' Dovecot and compares with mpop.
[ "${1:-}" = "--bench" ] && packages+=("${test_packages[@]}" mpop)
# make package: CPack's DEB generator computes dependencies with dpkg-shlibdeps; lintian checks the result.
[ "${1:-}" = "--package" ] && packages+=(dpkg-dev lintian)
# libFuzzer ships with clang's runtime libraries.
fuzz_packages=(clang libclang-rt-dev)
[ "${1:-}" = "--fuzz" ] && packages+=("${fuzz_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

# Dovecot and pop3d are installed for the tests only: keep the packages from starting a
# system-wide mail server now (policy-rc.d) or at the next boot (systemctl).
new_dovecot=false
[[ " ${missing[*]} " == *" dovecot-core "* || " ${missing[*]} " == *" mailutils-pop3d "* ]] && new_dovecot=true
policy=/usr/sbin/policy-rc.d
own_policy=false
if $new_dovecot && [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  own_policy=true
fi
cleanup() { if $own_policy; then $sudo rm -f "$policy"; fi; }
trap cleanup EXIT

$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
if $new_dovecot && command -v systemctl >/dev/null 2>&1; then
  $sudo systemctl disable dovecot.service >/dev/null 2>&1 || true
fi
