#!/usr/bin/env bash
# zelk-mobile ends in order on SIGTERM: it stops, says so and exits with 0,
# leaving no temporary files of its atomic writes behind.
set -euo pipefail
binary="$1"
# shellcheck source=own_ports.sh
source "$(dirname "$0")/own_ports.sh"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
out="$root/out.txt"
"$binary" --data-root "$root/data" --loopback >"$out" 2>&1 &
pid=$!
for _ in $(seq 1 200); do
  grep -q "data root" "$out" 2>/dev/null && break
  sleep 0.05
done
kill -TERM "$pid"
status=0
for _ in $(seq 1 200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$pid" 2>/dev/null; then
  echo "zelk-mobile still running 10 s after SIGTERM" >&2
  kill -KILL "$pid"
  exit 1
fi
wait "$pid" || status=$?
cat "$out"
[ "$status" -eq 0 ] || { echo "exit status $status" >&2; exit 1; }
grep -q "zelk-mobile: stopped" "$out"
! find "$root/data" -name '.*.tmp-??????' | grep -q .
