#!/usr/bin/env bash
# zelk-mobile outlives clients that hang up in the middle of a file answer
# (the body goes out with sendfile, which would raise SIGPIPE): it still
# answers afterwards and ends cleanly on SIGTERM.
source "$(dirname "$0")/program_test_common.sh"
mkdir -p "$root/res/Web"
head -c $((32 << 20)) /dev/zero > "$root/res/Web/big.bin"
ZELK_RESOURCES="$root/res" \
  "$binary" --data-root "$root/data" --loopback >"$out" 2>"$root/err.txt" &
pid=$!
for _ in $(seq 1 200); do
  grep -q "zelk-mobile: HTTP server on 127.0.0.1:" "$out" 2>/dev/null && break
  sleep 0.05
done
port="$(sed -n 's/^zelk-mobile: HTTP server on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$out" | head -1)"
[ -n "$port" ] || { echo "no HTTP server line" >&2; cat "$out" >&2; exit 1; }

# Clients that read a little of the 32 MiB answer, then close.
for _ in $(seq 1 8); do
  curl -sS --max-time 10 "http://127.0.0.1:$port/:/resources/big.bin" 2>/dev/null | head -c 65536 >/dev/null || true
done
sleep 0.5
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid" || echo "zelk-mobile ended with status $? after clients hung up" >&2
  pid=""
  exit 1
fi
curl -sS --max-time 10 "http://127.0.0.1:$port/" | grep -q '<MediaContainer'

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || { echo "exit status $status" >&2; exit 1; }
grep -q "zelk-mobile: stopped" "$out"
