#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demonstration
# need; does nothing when all are present. Runs as root (or through sudo).
set -euo pipefail
packages=(
  cmake ninja-build g++ clang pkg-config ccache
  libusb-1.0-0-dev libssl-dev openssl libcjson-dev libglib2.0-dev libsqlite3-dev libdbus-1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  umockdev libumockdev-dev
  biometric-auth libbiometric0 libbiometric-dev biometric-utils
  dbus polkitd sqlite3 libglib2.0-bin
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
