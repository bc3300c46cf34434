#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and benchmarking need, skipping those
# already present. Runs apt-get as root, or through sudo for another user.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  qt6-l10n-tools qt6-tools-dev qt6-translations-l10n
  fonts-dejavu-core fonts-liberation
  dpkg-dev file desktop-file-utils appstream lintian librsvg2-bin xvfb xdotool imagemagick python3
  dovecot-pop3d
  libssl-dev openssl
  clang libclang-rt-14-dev
  tshark curl
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(socat apache2-utils nginx)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" = 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "install-deps: these packages are missing: ${missing[*]}" >&2
  echo "install-deps: run this script as root, or install sudo, to install them" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# tshark asks whether ordinary users may capture; the non-interactive answer keeps the default (no).
# Another package manager run (an unattended upgrade, a second build) holds the lock for a while;
# waiting for it beats failing the build.
lock=(-o DPkg::Lock::Timeout=600)
"${sudo[@]}" apt-get "${lock[@]}" update -q
"${sudo[@]}" apt-get "${lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
