#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the test suite.
# Takes the same variables as build.sh (BUILD_DIR, SANITIZE, TSAN, FUZZ, WERROR, BUILD_TYPE) and:
#   SUITE=quick (default)  every test but the long reliability runs
#   SUITE=reliability      the reliability runs alone (load and faults, a few minutes)
#   SUITE=all              both
#   SUITE=threads          the quick suite and the long runs that exercise threads of our own
#                          (label "threads"), for the thread sanitizer
# With FUZZ=1 (its own build folder, e.g. BUILD_DIR=build-fuzz) it runs every fuzz target for
# FUZZ_SECONDS (default 30) and replays the kept inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build_dir=${BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
if [ "${SANITIZE:-0}" = 1 ] || [ "${FUZZ:-0}" = 1 ]; then
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
if [ "${TSAN:-0}" = 1 ]; then
  # The Mailsonde tests start their servers (dovecot, openssl s_server) through QProcess, which
  # forks a threaded process; the child only calls exec, so the fork is safe and must not abort.
  export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$PWD/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0:die_after_fork=0}
fi
run_ctest() {
  ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 1800 "$@"
}
if [ "${FUZZ:-0}" = 1 ]; then
  run_ctest
  exit
fi
case "${SUITE:-quick}" in
  quick) run_ctest -LE reliability ;;
  reliability) run_ctest -L reliability ;;
  all) run_ctest ;;
  threads) run_ctest -LE reliability && run_ctest -L threads ;;
  *) echo "test.sh: SUITE is quick, reliability, all or threads, not ${SUITE}" >&2; exit 2 ;;
esac
