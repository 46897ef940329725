#!/usr/bin/env bash
# zelk-mobile as a node on loopback: it says where it keeps its data and
# which port it serves, answers "/" and "/resources" there, goes to the
# background on SIGTSTP and back on SIGCONT, and on SIGTERM ends cleanly with
# its settings saved.
source "$(dirname "$0")/program_test_common.sh"
"$binary" --data-root "$root/data" --loopback >"$out" 2>"$root/err.txt" &
pid=$!

wait_for() {
  for _ in $(seq 1 200); do
    grep -q "$1" "$out" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "no line \"$1\" within 10 s" >&2
  cat "$out" >&2
  return 1
}

wait_for "zelk-mobile: data root $root/data"
wait_for "zelk-mobile: HTTP server on 127.0.0.1:"
wait_for "zelk-mobile: server discovery:"
port="$(sed -n 's/^zelk-mobile: HTTP server on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$out" | head -1)"
[ -n "$port" ]

root_doc="$(curl -sS --max-time 10 "http://127.0.0.1:$port/")"
echo "$root_doc" | grep -q '<MediaContainer'
echo "$root_doc" | grep -q 'serverClass="secondary"'
echo "$root_doc" | grep -q '<Directory[^>]*key="library"'
resources="$(curl -sS --max-time 10 "http://127.0.0.1:$port/resources")"
echo "$resources" | grep -q '<Player '
echo "$resources" | grep -q '<Server '
# The player is listed before the server.
[ "$(echo "$resources" | grep -o '<Player \|<Server ' | head -1)" = "<Player " ]

kill -TSTP "$pid"
wait_for "zelk-mobile: in the background"
kill -CONT "$pid"
wait_for "zelk-mobile: back in the foreground"

kill -TERM "$pid"
for _ in $(seq 1 200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$pid" 2>/dev/null; then
  echo "zelk-mobile still running 10 s after SIGTERM" >&2
  exit 1
fi
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || { echo "exit status $status" >&2; cat "$out" >&2; exit 1; }
grep -q "zelk-mobile: stopped" "$out"
# SIGTERM came right after the return to the foreground, whose reachability
# probe of the HTTP server runs meanwhile: nothing started again keeps the
# end waiting.
if grep -q "background work still running" "$out"; then cat "$out" "$root/err.txt" >&2; exit 1; fi
# The settings were saved: the session's dates in the user defaults, the
# settings store's file.
defaults="$root/data/Library/Preferences/defaults.plist"
grep -q "JXSessionStartDate" "$defaults"
grep -q "JXSessionEndDate" "$defaults"
[ -s "$root/data/Documents/Config.plist" ]
! find "$root/data" -name '.*.tmp-??????' | grep -q .
