#!/usr/bin/env bash
# Builds the Debian package of both programs in a Release build folder and checks it with
# lintian. BUILD_DIR (default: build) is reused when it is already configured, so that CI packages
# the build its quick suite has just tested; JOBS (default: 4) bounds the parallel compiles;
# LINTIAN=0 skips the check. Prints the package's path on its last line.
#
# A password given to the build (MAILSONDE_DEFAULT_PASSWORD) is compiled into Mailsonde in clear;
# a package never carries one, so this refuses to run while one is set, in the environment or in
# the build folder's cache.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
jobs=${JOBS:-4}

refuse() {
  echo "package: $*" >&2
  exit 1
}
[ -z "${MAILSONDE_DEFAULT_PASSWORD:-}" ] ||
  refuse "MAILSONDE_DEFAULT_PASSWORD is set; a package never carries a password. Unset it."

cache="$build_dir/CMakeCache.txt"
if [ -f "$cache" ]; then
  grep -Eq '^MAILSONDE_DEFAULT_PASSWORD:[A-Z]+=.+$' "$cache" &&
    refuse "$build_dir was configured with a MAILSONDE_DEFAULT_PASSWORD; a package never carries" \
      "a password. Configure it with -DMAILSONDE_DEFAULT_PASSWORD= or use another BUILD_DIR."
  grep -q '^CMAKE_BUILD_TYPE:[A-Z]*=Release$' "$cache" ||
    refuse "$build_dir is not a Release build; packages are made from Release builds only."
else
  generator=()
  command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
  cmake -S . -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build_dir" --parallel "$jobs"

rm -f "$build_dir"/trafficlens_*.deb
if ! (cd "$build_dir" && cpack -G DEB >cpack.log 2>&1); then
  cat "$build_dir/cpack.log" >&2
  refuse "cpack failed"
fi
package=$(ls "$build_dir"/trafficlens_*.deb)
if [ "${LINTIAN:-1}" = 1 ]; then
  command -v lintian >/dev/null || refuse "lintian is missing (scripts/install-deps.sh installs it)"
  # Warnings count as failures: the package is meant to be clean, and a tag that is accepted
  # goes into the overrides with its reason.
  if ! report=$(lintian --fail-on error,warning "$package" 2>&1); then
    echo "$report" >&2
    refuse "lintian found faults in $package"
  fi
fi
echo "$package"
