#!/usr/bin/env bash
# Makes the user guide's pictures from the real windows: scripts/screenshots.sh [SCALE ...]
# Each SCALE (default: 1 2) is a QT_SCALE_FACTOR; scale 1 gives NAME.png, any other scale
# NAME@SCALEx.png. LANGS (default: "en ru") lists the languages the windows are shown in, one full
# set of pictures each: English pictures go to OUT_DIR (default: docs/images), the others to a
# folder named after the language inside it (docs/images/ru for Russian), under the same names.
# Every run sets the locale itself: LANGUAGE, LANG and LC_MESSAGES name the language, LC_ALL is
# cleared and LC_TIME held at C.UTF-8, so the log's times read alike in every language; Qt's own
# dialogs follow the language through Qt's translations where the system has them.
# Every scale and language runs on a private virtual X display (Xvfb) large enough for the scaled
# windows, with no window manager, so windows show without frames.
# A scripted POP3 server on 127.0.0.1 (scripts/screenshot-pop3-server.py) makes every run show the
# same dialogue. BUILD_DIR (default: build) holds the programs. SCENES (default: all of them) names
# the scenes to make, separated by blanks, for example SCENES=scene_find.
#
# To add a picture: write a scene function below that drives the windows with the helpers
# (start, start_relay, session, window_of, window_beside, place, click, drag, keys, menu_item,
# typed, shot) and add its name to all_scenes. Scenes find windows by their process and menu items
# by their place, never by a translated text, so that one scene serves every language.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
out_dir=${OUT_DIR:-docs/images}
case $build_dir in /*) ;; *) build_dir=$PWD/$build_dir ;; esac
trafficlens=$build_dir/relay/trafficlens
mailsonde=$build_dir/pop3client/mailsonde
# Trafficlens runs in this folder, where its file dialogs open; a fixed name keeps the dialog's
# picture the same on every run. It is left empty and removed at the end.
captures=/tmp/trafficlens-captures
all_scenes="scene_pop3_through_relay scene_find scene_encoding scene_tls_server scene_tls_relay"
read -r -a SCENES <<<"${SCENES:-$all_scenes}"
scales=("$@")
[ ${#scales[@]} -gt 0 ] || scales=(1 2)
read -r -a langs <<<"${LANGS:-en ru}"
for lang in "${langs[@]}"; do
  case $lang in
  en | ru) ;;
  *) echo "screenshots: the windows speak en or ru, not '$lang' (LANGS)" >&2; exit 2 ;;
  esac
done

for tool in Xvfb xdotool import convert python3 openssl curl; do
  command -v "$tool" >/dev/null ||
    { echo "screenshots: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
for program in "$trafficlens" "$mailsonde"; do
  [ -x "$program" ] || { echo "screenshots: build $program first" >&2; exit 1; }
done
# Without Qt's own Russian words its file dialog would be English inside a Russian window.
for lang in "${langs[@]}"; do
  [ "$lang" = en ] && continue
  translations=$(qtpaths6 --query QT_INSTALL_TRANSLATIONS 2>/dev/null ||
    echo /usr/share/qt6/translations)
  [ -f "$translations/qtbase_$lang.qm" ] ||
    echo "screenshots: Qt has no $lang translation in $translations, so its dialogs stay English" \
      "(Debian's qt6-translations-l10n has it)" >&2
done
work=$(mktemp -d)
pids=()

# Stops what this script started, by process id, newest first.
stop_all() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  pids=()
}
trap 'stop_all; rm -rf "$work"; rm -f "$captures/trafficlens-log.txt"; rmdir "$captures" 2>/dev/null || true' EXIT

# Starts a program in the background, in the locale of the language being pictured; last_pid is its
# process id. The locale is given to each program rather than to this shell, which would warn about
# a locale the machine has not generated; the programs and Qt read the variables themselves.
start() {
  env -u LC_ALL "${locale_env[@]}" "$@" >>"$work/programs.log" 2>&1 &
  last_pid=$!
  pids+=("$last_pid")
}

# The port asked for when it is free, so that the pictures show the usual numbers, else any free
# port.
port_near() {
  python3 - "$1" <<'PY'
import socket, sys
s = socket.socket()
try:
    s.bind(("0.0.0.0", int(sys.argv[1])))
except OSError:
    s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
PY
}

# xdotool with a time limit, so that an X server that stops answering cannot hold the script.
xdo() {
  timeout 10 xdotool "$@"
}

# Waits up to 10 s until something listens on 127.0.0.1 PORT. It looks at the kernel's table of
# listening sockets instead of connecting, since a connection to the relay would be a pair of the
# log.
wait_listening() {
  python3 - "$1" <<'PY' || { echo "screenshots: nothing listens on port $1" >&2; exit 1; }
import sys, time
port = "%04X" % int(sys.argv[1])
deadline = time.monotonic() + 10
while time.monotonic() < deadline:
    with open("/proc/net/tcp") as table:
        rows = [line.split() for line in table.readlines()[1:]]
    if any(row[1].endswith(":" + port) and row[3] == "0A" for row in rows):
        sys.exit(0)
    time.sleep(0.1)
sys.exit(1)
PY
}

# Waits up to 10 s until FILE exists and holds TEXT.
wait_file() {
  for _ in $(seq 100); do
    grep -qF "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "screenshots: $1 was not written" >&2
  exit 1
}

# A scripted client session through the relay: each command waits for its reply, so every run
# logs the same entries in the same order.
session() {
  timeout 20 scripts/screenshot-pop3-client.py "$@" >>"$work/programs.log" 2>&1 ||
    { echo "screenshots: the client session on port $1 failed" >&2; exit 1; }
  sleep 0.5
}

# A POP3 server and Trafficlens relaying to it, started from its command line; sets server_port,
# listen_port, relay (its process id) and main; the log window appears with the first entry, so
# window_beside finds it after a session.
start_relay() {
  server_port=$(port_near 1110)
  listen_port=$(port_near 8110)
  start scripts/screenshot-pop3-server.py "$server_port"
  mkdir -p "$captures"
  rm -f "$captures/trafficlens-log.txt"
  start env --chdir="$captures" "$trafficlens" --listen "$listen_port" --bind 127.0.0.1 \
    --remote "127.0.0.1:$server_port" --start
  relay=$last_pid
  main=$(window_of '^Trafficlens$')
  place "$main" 1240 10
  wait_listening "$listen_port"
}

start_display() {
  local scale=$1 d
  for d in $(seq 120 160); do
    [ -e "/tmp/.X11-unix/X$d" ] || [ -e "/tmp/.X$d-lock" ] || break
  done
  # No key repeats: a key that opens a modal dialog would otherwise repeat into it.
  start Xvfb ":$d" -screen 0 "$((1600 * scale))x$((900 * scale))x24" -nolisten tcp \
    -ardelay 60000
  export DISPLAY=":$d"
  for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$d" ] && return 0
    sleep 0.1
  done
  echo "screenshots: Xvfb did not start on :$d" >&2
  exit 1
}

# The id of the newest visible window whose title matches the pattern, waiting up to 10 s.
window_of() {
  local id
  for _ in $(seq 100); do
    id=$(xdo search --onlyvisible --name "$1" 2>/dev/null | tail -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "screenshots: no window '$1' appeared" >&2
  exit 1
}

# The id of a visible window of process PID that is none of the windows given after it, waiting up
# to 10 s: the log window beside the main window, a dialog beside both. Windows are told apart by
# their process, not their titles, which follow the language.
window_beside() {
  local pid=$1 id known
  shift
  for _ in $(seq 100); do
    for id in $(xdo search --onlyvisible --pid "$pid" 2>/dev/null || true); do
      for known in "$@"; do
        [ "$id" = "$known" ] && continue 2
      done
      echo "$id"
      return 0
    done
    sleep 0.1
  done
  echo "screenshots: no new window of process $pid appeared" >&2
  exit 1
}

# Without a window manager the windows keep the places the programs give them, where they overlap;
# a picture of a covered window would show what covers it. This moves a window to a place of its
# own, in unscaled pixels.
place() {
  xdo windowmove "$1" "$(($2 * SCALE))" "$(($3 * SCALE))" 2>/dev/null
  sleep 0.3
}

# Clicks at a point given in the window's own unscaled pixels.
click() {
  local window=$1 x=$2 y=$3 button=${4:-1}
  xdo mousemove --window "$window" "$((x * SCALE))" "$((y * SCALE))" click "$button"
  sleep 0.3
}
drag() {
  local window=$1
  xdo mousemove --window "$window" "$(($2 * SCALE))" "$(($3 * SCALE))" mousedown 1
  sleep 0.2
  xdo mousemove --window "$window" "$(($4 * SCALE))" "$(($5 * SCALE))"
  sleep 0.2
  xdo mouseup 1
  sleep 0.3
}
# menu_item WINDOW X Y N [KEYS ...]: right-clicks the window at a point and goes down to the pop-up
# menu's Nth item with the keyboard, then presses KEYS (default: Return), for example Right and
# more to choose in a submenu. An item's place is the same in every language; its text and its
# mnemonic are not.
menu_item() {
  local window=$1 x=$2 y=$3 item=$4 downs=()
  shift 4
  click "$window" "$x" "$y" 3
  for _ in $(seq "$item"); do downs+=(Down); done
  keys "$window" "${downs[@]}" "${@:-Return}"
}
keys() {
  local window=$1
  shift
  xdo key --window "$window" --delay 60 "$@" 2>/dev/null
  sleep 0.3
}
typed() {
  xdo type --window "$1" --delay 30 "$2" 2>/dev/null
  sleep 0.3
}

# Saves one window as OUT_DIR/NAME.png (or NAME@SCALEx.png), stripped and reduced to a palette,
# which keeps pictures of text windows small without blurring them. A HEIGHT in unscaled pixels
# keeps only the window's top part, for a window that is mostly empty.
shot() {
  local window=$1 name=$2 height=${3:-} file crop=()
  file=$lang_dir/$name.png
  [ "$SCALE" = 1 ] || file=$lang_dir/$name@${SCALE}x.png
  [ -z "$height" ] || crop=(-crop "x$((height * SCALE))+0+0" +repage)
  sleep 0.5
  timeout 20 import -window "$window" "$work/raw.png"
  convert "$work/raw.png" "${crop[@]}" -strip -colors 256 "PNG8:$file"
  echo "$file"
}

# Trafficlens between Mailsonde and a POP3 server: the main window listening, the log in text and
# then in hex, and Mailsonde's transcript.
scene_pop3_through_relay() {
  local server_port listen_port relay main log form
  server_port=$(port_near 1110)
  listen_port=$(port_near 8080)
  start scripts/screenshot-pop3-server.py "$server_port"
  start "$trafficlens"
  relay=$last_pid
  main=$(window_of '^Trafficlens$')
  place "$main" 1240 10
  # The focus starts on Listen; the boxes follow in tab order: local port, remote host, port.
  keys "$main" Tab ctrl+a
  typed "$main" "$listen_port"
  keys "$main" Tab ctrl+a
  typed "$main" "127.0.0.1"
  keys "$main" Tab ctrl+a
  typed "$main" "$server_port"
  keys "$main" shift+Tab shift+Tab shift+Tab space
  shot "$main" trafficlens-listening

  start "$mailsonde" --host 127.0.0.1 --port "$listen_port" --login bob@example.com
  form=$(window_of 'Mailsonde$')
  place "$form" 10 10
  click "$form" 364 50
  typed "$form" "not-a-real-password"
  click "$form" 394 79
  sleep 1
  click "$form" 200 540
  keys "$form" ctrl+a
  typed "$form" "LIST"
  keys "$form" Return
  sleep 1
  log=$(window_beside "$relay" "$main")
  place "$log" 660 10
  shot "$log" log-pop3-text

  # Debugstring, the log menu's fifth item, turns the following entries into hex dumps.
  menu_item "$log" 250 300 5
  click "$form" 200 540
  keys "$form" ctrl+a
  typed "$form" "RETR 1"
  keys "$form" Return
  sleep 1
  shot "$log" log-pop3-hex
  # A selection across the dump's cells, made from the end of the log with the keyboard so that it
  # does not depend on the height of a row.
  click "$log" 250 300
  keys "$log" ctrl+End Up shift+Up shift+Up shift+Up shift+Left shift+Left shift+Left
  shot "$log" log-hex-selection
  shot "$form" mailsonde-session
  stop_all
}

# Trafficlens answering curl's TLS with a certificate of its own authority, which curl alone
# trusts, and relaying to a plain web server: the log shows the handshake and the plaintext.
scene_tls_relay() {
  local web_port listen_port relay main log
  web_port=$(port_near 8000)
  listen_port=$(port_near 8443)
  mkdir -p "$work/site" "$work/data"
  printf '<p>Hello from the web server</p>\n' >"$work/site/index.html"
  start python3 -m http.server "$web_port" --bind 127.0.0.1 --directory "$work/site"
  wait_listening "$web_port"
  env -u LC_ALL "${locale_env[@]}" XDG_DATA_HOME="$work/data" "$trafficlens" \
    --export-ca "$work/ca.pem" >>"$work/programs.log" 2>&1
  start env XDG_DATA_HOME="$work/data" "$trafficlens" --listen "$listen_port" --bind 127.0.0.1 \
    --remote "127.0.0.1:$web_port" --local-tls generate --start
  relay=$last_pid
  main=$(window_of '^Trafficlens$')
  place "$main" 1240 10
  wait_listening "$listen_port"
  timeout 20 curl -s --http1.1 --cacert "$work/ca.pem" "https://localhost:$listen_port/" \
    >>"$work/programs.log" 2>&1 || { echo "screenshots: curl through the relay failed" >&2; exit 1; }
  sleep 1
  log=$(window_beside "$relay" "$main")
  place "$log" 660 10
  # Word wrap, the log menu's sixth item, so that the handshake's facts show whole.
  menu_item "$log" 250 300 6
  shot "$log" log-tls-generate
  stop_all
}

# The find bar: the first match of a text selected, the others on screen highlighted.
scene_find() {
  local server_port listen_port relay main log dialog
  start_relay
  session "$listen_port" "USER bob@example.com" "PASS not-a-real-password" LIST "RETR 1" "RETR 2"
  log=$(window_beside "$relay" "$main")
  place "$log" 660 10
  # From the start of the log, so that the first match is the first one found.
  click "$log" 250 100
  keys "$log" ctrl+Home ctrl+f
  typed "$log" "example.com"
  keys "$log" Return
  shot "$log" log-find
  # Save log's file dialog offers trafficlens-log.txt in the program's folder; Enter saves there.
  keys "$log" ctrl+s
  dialog=$(window_beside "$relay" "$main" "$log")
  shot "$dialog" log-save-dialog
  # The dialog goes with the key, which xdotool may report as a failure.
  keys "$dialog" Return || true
  wait_file "$captures/trafficlens-log.txt" "Connection Opened"
  rm -f "$captures/trafficlens-log.txt"
  stop_all
}

# The same UTF-8 message twice: first under the default Windows-1252, then with Encoding set to
# UTF-8 in the log's menu, which applies to the entries that follow.
scene_encoding() {
  local server_port listen_port relay main log dialog
  start_relay
  session "$listen_port" "RETR 3"
  log=$(window_beside "$relay" "$main")
  place "$log" 660 10
  # Word wrap (the menu's sixth item) keeps the message on screen; the seventh item is Encoding,
  # and its fifth choice UTF-8.
  menu_item "$log" 250 300 6
  menu_item "$log" 250 300 7 Right Down Down Down Down Return
  session "$listen_port" "RETR 3"
  shot "$log" log-encoding 330
  stop_all
}

# Mailsonde against a server with a self-signed certificate over implicit TLS: the handshake is
# refused and the transcript says why; then again with "Accept any certificate", where the
# transcript shows the protocol, the cipher and why the certificate would have been refused.
scene_tls_server() {
  local server_port form
  server_port=$(port_near 9950)
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=mail.example.com" \
    -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1
  start scripts/screenshot-pop3-server.py "$server_port" --tls "$work/cert.pem" "$work/key.pem"
  sleep 0.5
  start "$mailsonde" --host 127.0.0.1 --port "$server_port" --tls implicit --login bob@example.com
  form=$(window_of 'Mailsonde$')
  click "$form" 364 50
  typed "$form" "not-a-real-password"
  click "$form" 394 79
  sleep 1.5
  shot "$form" mailsonde-tls-refused
  click "$form" 454 50
  click "$form" 394 79
  sleep 1.5
  shot "$form" mailsonde-tls-accepted
  stop_all
}

export QT_QPA_PLATFORM=xcb
export TMPDIR=$work
# Settings of their own, fresh for every scene: the file dialog would otherwise show the folders of
# earlier runs, and the user's settings stay untouched.
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
for lang in "${langs[@]}"; do
  lang_dir=$out_dir
  [ "$lang" = en ] || lang_dir=$out_dir/$lang
  mkdir -p "$lang_dir"
  # The language is named in every variable the programs and Qt look at for it, LC_ALL is cleared
  # (by start) so that it overrides nothing, and the times keep one format, so that both sets of
  # pictures differ in their words alone.
  case $lang in
  en) locale=en_US.UTF-8 ;;
  ru) locale=ru_RU.UTF-8 ;;
  esac
  locale_env=(LANGUAGE="$lang" LANG="$locale" LC_MESSAGES="$locale" LC_TIME=C.UTF-8)
  for SCALE in "${scales[@]}"; do
    export QT_SCALE_FACTOR=$SCALE
    for scene in "${SCENES[@]}"; do
      rm -rf "$work/config" "$work/cache" "$work/data"
      start_display "$SCALE"
      "$scene"
    done
  done
done
