#!/usr/bin/env bash
# Makes the user guide's pictures from the real windows: scripts/screenshots.sh [SCALE ...]
# Each SCALE (default: 1 2) is a QT_SCALE_FACTOR; scale 1 gives docs/images/NAME.png, any other
# scale docs/images/NAME@SCALEx.png. Every scale runs on a private virtual X display (Xvfb) large
# enough for the scaled windows, with no window manager, so windows show without frames.
# A scripted POP3 server on 127.0.0.1 (scripts/screenshot-pop3-server.py) makes every run show the
# same dialogue. BUILD_DIR (default: build) holds the programs, OUT_DIR (default: docs/images)
# receives the pictures.
#
# To add a picture: write a scene function below that drives the windows with the helpers
# (start, window_of, place, click, drag, keys, typed, shot) and add its name to SCENES.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
out_dir=${OUT_DIR:-docs/images}
trafficlens=$build_dir/relay/trafficlens
mailsonde=$build_dir/pop3client/mailsonde
SCENES=(scene_pop3_through_relay scene_tls_server)
scales=("$@")
[ ${#scales[@]} -gt 0 ] || scales=(1 2)

for tool in Xvfb xdotool import convert python3 openssl; do
  command -v "$tool" >/dev/null ||
    { echo "screenshots: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
for program in "$trafficlens" "$mailsonde"; do
  [ -x "$program" ] || { echo "screenshots: build $program first" >&2; exit 1; }
done
mkdir -p "$out_dir"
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
trap 'stop_all; rm -rf "$work"' EXIT

start() {
  "$@" >>"$work/programs.log" 2>&1 &
  pids+=($!)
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

start_display() {
  local scale=$1 d
  for d in $(seq 120 160); do
    [ -e "/tmp/.X11-unix/X$d" ] || [ -e "/tmp/.X$d-lock" ] || break
  done
  start Xvfb ":$d" -screen 0 "$((1600 * scale))x$((900 * scale))x24" -nolisten tcp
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
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "screenshots: no window '$1' appeared" >&2
  exit 1
}

# Without a window manager the windows keep the places the programs give them, where they overlap;
# a picture of a covered window would show what covers it. This moves a window to a place of its
# own, in unscaled pixels.
place() {
  xdotool windowmove "$1" "$(($2 * SCALE))" "$(($3 * SCALE))" 2>/dev/null
  sleep 0.3
}

# Clicks at a point given in the window's own unscaled pixels.
click() {
  local window=$1 x=$2 y=$3 button=${4:-1}
  xdotool mousemove --window "$window" "$((x * SCALE))" "$((y * SCALE))" click "$button"
  sleep 0.3
}
drag() {
  local window=$1
  xdotool mousemove --window "$window" "$(($2 * SCALE))" "$(($3 * SCALE))" mousedown 1
  sleep 0.2
  xdotool mousemove --window "$window" "$(($4 * SCALE))" "$(($5 * SCALE))"
  sleep 0.2
  xdotool mouseup 1
  sleep 0.3
}
keys() {
  local window=$1
  shift
  xdotool key --window "$window" --delay 60 "$@" 2>/dev/null
  sleep 0.3
}
typed() {
  xdotool type --window "$1" --delay 30 "$2" 2>/dev/null
  sleep 0.3
}

# Saves one window as OUT_DIR/NAME.png (or NAME@SCALEx.png), stripped and reduced to a palette,
# which keeps pictures of text windows small without blurring them.
shot() {
  local window=$1 name=$2 file
  file=$out_dir/$name.png
  [ "$SCALE" = 1 ] || file=$out_dir/$name@${SCALE}x.png
  sleep 0.5
  import -window "$window" "$work/raw.png"
  convert "$work/raw.png" -strip -colors 256 "PNG8:$file"
  echo "$file"
}

# Trafficlens between Mailsonde and a POP3 server: the main window listening, the log in text and
# then in hex, and Mailsonde's transcript.
scene_pop3_through_relay() {
  local server_port listen_port main log form
  server_port=$(port_near 1110)
  listen_port=$(port_near 8080)
  start scripts/screenshot-pop3-server.py "$server_port"
  start "$trafficlens"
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
  log=$(window_of '^Log')
  place "$log" 660 10
  shot "$log" log-pop3-text

  # Debugstring (the log's menu) turns the following entries into hex dumps.
  click "$log" 250 300 3
  keys "$log" d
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

for SCALE in "${scales[@]}"; do
  export QT_SCALE_FACTOR=$SCALE
  export QT_QPA_PLATFORM=xcb
  export TMPDIR=$work
  for scene in "${SCENES[@]}"; do
    start_display "$SCALE"
    "$scene"
  done
done
