#!/usr/bin/env bash
# Checks that a program's --help and its manual page name the same options:
#   check-manpage.sh PROGRAM MANPAGE
# PROGRAM is a path or a name on PATH, MANPAGE a page in man format (plain or gzipped). Every
# option that --help names must be documented on the page, and every option that the page
# documents must be named by --help; the second direction catches a program that lacks an option
# which the page promises. --help must exit with status 0 within 60 s, a bound that only tells a
# program that takes no --help (and waits with its window open) from a slow one.
set -uo pipefail
program=$1
page=$2
name=$(basename "$program")

fail() {
  echo "check-manpage: $name: $*" >&2
  exit 1
}
[ -r "$page" ] || fail "the manual page $page cannot be read"

help=$(QT_QPA_PLATFORM=offscreen timeout -k 2 60 "$program" --help 2>&1)
status=$?
[ "$status" = 124 ] && fail "'$name --help' did not exit within 60 s: the program takes no --help"
[ "$status" = 0 ] || fail "'$name --help' exited with status $status: $help"

# The page as a reader sees it, so that roff escapes such as \- do not hide an option.
if [[ $page == *.gz ]]; then
  source_text=$(gzip -dc "$page")
else
  source_text=$(cat "$page")
fi
rendered=$(printf '%s\n' "$source_text" | MANWIDTH=200 LC_ALL=C.UTF-8 man -l - 2>/dev/null |
  sed 's/\x08.//g; s/‐/-/g')
[ -n "$rendered" ] || fail "man could not render $page"

options() { grep -oE -- '--[a-z][a-z0-9-]*[a-z0-9]' | sort -u; }
# Qt's command-line parser adds --help-all, which lists Qt's own options (-platform and the
# like); those belong to Qt's documentation, not to the program's page.
help_options=$(printf '%s\n' "$help" | options | grep -vx -- '--help-all')
page_options=$(printf '%s\n' "$rendered" | options)
[ -n "$help_options" ] || fail "'$name --help' names no option"

missing=0
for option in $help_options; do
  if ! grep -qx -- "$option" <<<"$page_options"; then
    echo "check-manpage: $name: --help names $option, which the manual page does not document" >&2
    missing=1
  fi
done
for option in $page_options; do
  if ! grep -qx -- "$option" <<<"$help_options"; then
    echo "check-manpage: $name: the manual page documents $option, which --help does not name" >&2
    missing=1
  fi
done
[ "$missing" = 0 ] || exit 1
echo "check-manpage: $name: --help and the manual page name the same $(wc -w <<<"$help_options") options"
