#!/usr/bin/env bash
# Installs what is missing, builds, and starts Trafficlens on the current display.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'MSG'
run-trafficlens: there is no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset).
Run it from a desktop session, or under a virtual X server:
    apt-get install xvfb && xvfb-run -a scripts/run-trafficlens.sh
MSG
  exit 1
fi
scripts/install-deps.sh
scripts/build.sh
exec "${BUILD_DIR:-build}/relay/trafficlens" "$@"
