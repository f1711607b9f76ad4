#!/bin/sh
# Installs the Debian packages the build and the tests need, when run as root; otherwise prints
# the one apt-get line that is missing.
set -e
pkgs="g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libtiff-dev libpng-dev
      libtiff-tools netpbm poppler-utils python3 python3-serial"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq $missing >/dev/null
else
  echo "Missing build dependencies. Run as root:"
  echo "  apt-get install -y$missing"
  exit 1
fi
