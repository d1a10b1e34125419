#!/usr/bin/env bash
# Installs the Debian packages Veltrix needs to build, run and test.
# Idempotent and quiet when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  libgmime-3.0-dev
  libssl-dev openssl
  dovecot-core dovecot-pop3d
)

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
$sudo apt-get update -qq
# Dovecot is only started by the tests themselves; keep the package from starting a system service.
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
