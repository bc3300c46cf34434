#!/usr/bin/env bash
# A package never carries a password: check-password-refusal.sh SOURCE_DIR BUILD_DIR
# Checks both guards: scripts/package.sh refuses while MAILSONDE_DEFAULT_PASSWORD is set in the
# environment, and CPack's pre-build step refuses a build that was given one, before a package
# file is written. Neither check may echo the password.
set -uo pipefail
source_dir=$1
build_dir=$2
secret="s3cr3t-$$"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "check-password-refusal: $*" >&2
  exit 1
}

out=$(MAILSONDE_DEFAULT_PASSWORD=$secret BUILD_DIR=$build_dir "$source_dir/scripts/package.sh" 2>&1)
status=$?
[ "$status" = 1 ] || fail "package.sh exited with status $status while a password was set"
grep -q "never carries a password" <<<"$out" || fail "package.sh did not say why: $out"
grep -q "$secret" <<<"$out" && fail "package.sh showed the password"

out=$(cpack --config "$build_dir/CPackConfig.cmake" -B "$work" -D CPACK_MAILSONDE_PASSWORD_BAKED=ON 2>&1)
status=$?
[ "$status" != 0 ] || fail "cpack made a package of a build with a password"
# CMake wraps its messages; joined again, the reason reads as one line.
tr -s ' \n' '  ' <<<"$out" | grep -q "never carries a password" || fail "cpack did not say why: $out"
ls "$work"/*.deb >/dev/null 2>&1 && fail "cpack left a package file behind"
echo "check-password-refusal: both guards refused"
