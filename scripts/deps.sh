#!/bin/sh
# Installs the Debian packages that the build and the tests need (scripts/packages.txt) when run
# as root; otherwise prints the one apt-get line that is missing.
set -e
here=$(dirname "$0")
missing=""
for p in $(cat "$here/packages.txt"); do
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
