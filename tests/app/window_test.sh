#!/usr/bin/env bash
# zelk-mobile --window opens the live window under a private Xvfb server
# (a window scale out of range is refused first),
# shows a screen (a screenshot after start-up is not one colour), keeps
# running, holds the root frame (its notice names it), opens the settings
# sheet when its toolbar's settings button is clicked, and ends in order on
# SIGTERM; without a display it says so and exits with 2. Skipped (77)
# only when Xvfb cannot start.
set -euo pipefail
binary="$1"
# shellcheck source=own_ports.sh
source "$(dirname "$0")/own_ports.sh"
root="$(mktemp -d)"
xvfb_pid=""
pid=""
cleanup() {
  # A program that outlived a failed check would keep its port for ever.
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT

status=0
env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$binary" --data-root "$root/nodisplay" --window \
  >"$root/nodisplay.txt" 2>&1 || status=$?
[ "$status" -eq 2 ] || { cat "$root/nodisplay.txt"; echo "exit status $status without a display" >&2; exit 1; }
grep -q -- "--window: no display" "$root/nodisplay.txt"
# A window scale out of range is refused before any window opens.
status=0
env -u DISPLAY "$binary" --data-root "$root/badscale" --window --window-scale 0 >"$root/badscale.txt" 2>&1 || status=$?
[ "$status" -eq 2 ] || { cat "$root/badscale.txt"; echo "exit status $status for --window-scale 0" >&2; exit 1; }
grep -q -- "--window-scale: \"0\" is not a scale" "$root/badscale.txt"

command -v Xvfb >/dev/null || { echo "no Xvfb"; exit 77; }
mkfifo "$root/fd"
Xvfb -displayfd 4 -screen 0 640x1000x24 -nolisten tcp -noreset 4>"$root/fd" 2>/dev/null &
xvfb_pid=$!
display=""
read -r -t 10 display <"$root/fd" || true
[ -n "$display" ] || { echo "Xvfb cannot start"; exit 77; }

out="$root/out.txt"
DISPLAY=":$display" SDL_VIDEODRIVER=x11 "$binary" --data-root "$root/data" --loopback --window >"$out" 2>&1 &
pid=$!
for _ in $(seq 1 200); do
  grep -q "data root" "$out" 2>/dev/null && break
  sleep 0.05
done
sleep 0.5
kill -0 "$pid" 2>/dev/null || { cat "$out"; echo "zelk-mobile --window ended by itself" >&2; exit 1; }

# The desktop window shows the launch's screen: a dump of it has more than
# one colour, and no colour covers nearly all of it (a blank window).
shot=""
for _ in $(seq 1 100); do
  if DISPLAY=":$display" xwd -silent -name zelk-mobile -out "$root/shot.xwd" 2>/dev/null; then
    shot="$(python3 "$(dirname "$0")/screenshot_colours.py" "$root/shot.xwd" || true)"
    case "$shot" in
      *colours=*) top="${shot##*top-share=}"
        awk -v t="$top" 'BEGIN { exit !(t < 0.99) }' && break ;;
    esac
  fi
  sleep 0.1
done
echo "screenshot: $shot"
[ -n "$shot" ] || { cat "$out"; echo "no screenshot of the window" >&2; exit 1; }
colours="${shot#*colours=}"
colours="${colours%% *}"
top="${shot##*top-share=}"
[ "$colours" -gt 1 ] || { echo "the window shows one colour" >&2; exit 1; }
awk -v t="$top" 'BEGIN { exit !(t < 0.99) }' || { echo "the window is nearly blank" >&2; exit 1; }

# The window's root is the application frame with the main navigation.
grep -q "window: <JXApplicationFrameViewController: .*> holding <JXNavigationController" "$out" ||
  { cat "$out"; echo "no root frame in the window" >&2; exit 1; }
# A click on the toolbar's rightmost button (settings) opens its sheet.
wid="$(DISPLAY=":$display" xdotool search --name '^zelk-mobile$' | head -n 1)"
[ -n "$wid" ] || { echo "the desktop window is not found" >&2; exit 1; }
eval "$(DISPLAY=":$display" xdotool getwindowgeometry --shell "$wid")"
DISPLAY=":$display" xdotool mousemove --window "$wid" $((WIDTH - 27)) $((HEIGHT - 22)) click 1
for _ in $(seq 1 100); do
  grep -q "zelk-mobile: showing Settings" "$out" && break
  sleep 0.05
done
grep -q "zelk-mobile: showing Settings" "$out" ||
  { cat "$out"; echo "the settings button did not open its sheet" >&2; exit 1; }
kill -TERM "$pid"
for _ in $(seq 1 200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$pid" 2>/dev/null; then
  cat "$out"
  echo "zelk-mobile --window still running 10 s after SIGTERM" >&2
  exit 1
fi
status=0
wait "$pid" || status=$?
cat "$out"
[ "$status" -eq 0 ] || { echo "exit status $status" >&2; exit 1; }
grep -q "zelk-mobile: stopped" "$out"
