#!/bin/sh
# Installs every Debian 12 package needed to build, run and test the checkout
# program. Safe to run again: apt-get skips what is already there.
#   scripts/install-deps.sh           build, program and tests
#   scripts/install-deps.sh --server  also the Firebird server used by the CI run
set -eu

SUDO=""
SUDO_E=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; SUDO_E="sudo -E"; fi

PKGS="build-essential cmake ninja-build pkg-config
 qt6-base-dev libqt6sql6 libgl-dev libglx-dev libxkbcommon-dev
 firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-common firebird3.0-utils
 libssl-dev libcups2-dev libqrencode-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
 fonts-dejavu-core procps iproute2
 qt6-translations-l10n
 clang lld libclang-rt-14-dev"

if [ "${1:-}" = "--server" ]; then
  # The server package asks for the SYSDBA password; answer it up front.
  echo "firebird3.0-server shared/firebird/sysdba_password/first_install password ${FB_SERVER_PASSWORD:-masterkey}" | $SUDO debconf-set-selections
  echo "firebird3.0-server shared/firebird/enabled boolean true" | $SUDO debconf-set-selections
  PKGS="$PKGS firebird3.0-server"
fi

missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO_E apt-get install -y -qq --no-install-recommends $missing
fi
