#!/usr/bin/env bash
# Fuzzes the discovery reply parser with libFuzzer for a bounded time.
#   scripts/fuzz-discovery.sh [seconds]   (default 60)
# Inputs that crash it are kept under tests/fixtures/servers/discovery/ as
# crash-*, where the normal tests read them again.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
work="$(mktemp -d "${TMPDIR:-/tmp}/fuzz-discovery-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fixtures="$root/tests/fixtures/servers/discovery"

# Built by CMake in build-fuzz with clang, the fuzzer's coverage and the
# address and undefined-behaviour sanitizers.
target=fuzz_discovery_reply
cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZELK_FUZZ=ON -DZELK_BUILD_TESTS=OFF -DZELK_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-fuzz" --target "$target"
cp "$root/build-fuzz/$target" "$work/$target"

mkdir -p "$work/corpus" "$work/artifacts"
cp "$fixtures"/* "$work/corpus/" 2>/dev/null || true

status=0
"$work/fuzz_discovery_reply" -max_total_time="$seconds" -max_len=70000 -timeout=10 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" || status=$?

shopt -s nullglob
kept=0
for input in "$work"/artifacts/*; do
  name="$(basename "$input")"
  cp "$input" "$fixtures/$name"
  echo "kept $fixtures/$name"
  kept=$((kept + 1))
done
if [ "$status" -ne 0 ] || [ "$kept" -gt 0 ]; then
  echo "fuzz-discovery: failures found (exit $status, $kept inputs kept)" >&2
  exit 1
fi
echo "fuzz-discovery: no failures in ${seconds}s"
