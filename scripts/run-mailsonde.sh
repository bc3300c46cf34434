#!/usr/bin/env bash
# Installs what is missing, builds, and starts Mailsonde on the current display.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run-mailsonde: there is no display (DISPLAY and WAYLAND_DISPLAY are unset); try: xvfb-run -a scripts/run-mailsonde.sh" >&2
  exit 1
fi
scripts/install-deps.sh
scripts/build.sh
exec "${BUILD_DIR:-build}/pop3client/mailsonde" "$@"
