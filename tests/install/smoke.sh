#!/usr/bin/env bash
# Smoke test of the installed package: smoke.sh VERSION [PREFIX]
# Checks both programs as a user meets them after installing the package: found under PREFIX
# (default /usr), --version naming VERSION, --help answering, the manual pages naming the same
# options as --help, Mailsonde's window staying up with its options, Trafficlens relaying a short
# exchange between two sockets on 127.0.0.1 and ending cleanly on SIGTERM, and the desktop
# entries, icons and metainfo in place and valid.
# Every check runs even after one has failed; the summary names those that failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
version=${1:?usage: smoke.sh VERSION [PREFIX]}
prefix=${2:-/usr}
export QT_QPA_PLATFORM=offscreen
failed=()

check() {
  local what=$1
  shift
  if "$@"; then
    echo "smoke: ok: $what"
  else
    echo "smoke: FAILED: $what" >&2
    failed+=("$what")
  fi
}

version_is() {
  local program=$1 out status
  out=$(timeout -k 2 60 "$prefix/bin/$program" --version 2>&1)
  status=$?
  if [ "$status" = 124 ]; then
    echo "smoke: '$program --version' did not exit within 60 s: the program takes no --version" >&2
    return 1
  fi
  if [ "$status" != 0 ]; then
    echo "smoke: '$program --version' exited with status $status: $out" >&2
    return 1
  fi
  # The program's name in any letter case, then the version as the line's last word.
  if ! head -n 1 <<<"$out" | grep -qiE "^$program( .*)? ${version//./\\.}\$"; then
    echo "smoke: '$program --version' printed '$out', expected '$program $version'" >&2
    return 1
  fi
}

# Mailsonde's window opens with the boxes from the command line and stays up until it is ended; a
# bad option ends it at once with status 2, and a password option is refused.
mailsonde_starts() {
  local out status
  timeout -k 2 3 "$prefix/bin/mailsonde" --host 127.0.0.1 --port pop3s --tls implicit \
    --login smoke@example.com >/dev/null 2>&1
  status=$?
  if [ "$status" != 124 ]; then
    echo "smoke: mailsonde ended with status $status instead of staying up" >&2
    return 1
  fi
  out=$(timeout -k 2 60 "$prefix/bin/mailsonde" --tls sometimes 2>&1)
  status=$?
  if [ "$status" != 2 ]; then
    echo "smoke: 'mailsonde --tls sometimes' exited with status $status, not 2: $out" >&2
    return 1
  fi
  out=$(timeout -k 2 60 "$prefix/bin/mailsonde" --password s3cr3t 2>&1)
  status=$?
  if [ "$status" != 2 ] || grep -q s3cr3t <<<"$out"; then
    echo "smoke: 'mailsonde --password' was not refused cleanly (status $status): $out" >&2
    return 1
  fi
}

installed() {
  local path
  for path in "$@"; do
    [ -s "$prefix/$path" ] || { echo "smoke: $prefix/$path is missing" >&2; return 1; }
  done
}

for program in trafficlens mailsonde; do
  check "$program is installed" installed "bin/$program" "share/man/man1/$program.1.gz" \
    "share/applications/$program.desktop" "share/icons/hicolor/scalable/apps/$program.svg" \
    "share/icons/hicolor/48x48/apps/$program.png" \
    "share/metainfo/org.example.$program.metainfo.xml"
  check "$program --version" version_is "$program"
  check "$program --help and its manual page" \
    "$here/check-manpage.sh" "$prefix/bin/$program" "$prefix/share/man/man1/$program.1.gz"
  check "$program.desktop is valid" desktop-file-validate "$prefix/share/applications/$program.desktop"
  check "$program metainfo is valid" appstreamcli validate --no-net \
    "$prefix/share/metainfo/org.example.$program.metainfo.xml"
done
check "mailsonde starts with its options and refuses bad ones" mailsonde_starts
check "trafficlens relays an exchange and ends on SIGTERM" \
  timeout -k 5 300 "$here/relay_exchange.py" "$prefix/bin/trafficlens"

if [ ${#failed[@]} -gt 0 ]; then
  echo "smoke: ${#failed[@]} check(s) failed: ${failed[*]}" >&2
  exit 1
fi
echo "smoke: every check passed"
