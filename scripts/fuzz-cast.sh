#!/usr/bin/env bash
# Fuzzes the cast frame decoder and the DNS message codec with libFuzzer for
# a bounded time each.
#   scripts/fuzz-cast.sh [seconds]   (default 60 per target)
# Inputs that crash a target are kept under tests/fixtures/platform/cast/
# as <target>-crash-*, where the normal tests read them again.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
work="$(mktemp -d "${TMPDIR:-/tmp}/fuzz-cast-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fixtures="$root/tests/fixtures/platform/cast"

# Built by CMake in build-fuzz with clang, the fuzzer's coverage and the
# address and undefined-behaviour sanitizers.
cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZELK_FUZZ=ON -DZELK_BUILD_TESTS=OFF -DZELK_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-fuzz" -j8 --target fuzz_cast_frame fuzz_dns_message

failed=0
for target in fuzz_cast_frame fuzz_dns_message; do
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  cp "$fixtures"/"$target"-* "$work/$target/corpus/" 2>/dev/null || true
  status=0
  "$root/build-fuzz/$target" -max_total_time="$seconds" -max_len=70000 -timeout=10 \
    -artifact_prefix="$work/$target/artifacts/" "$work/$target/corpus" || status=$?
  shopt -s nullglob
  kept=0
  for input in "$work/$target"/artifacts/*; do
    name="$target-$(basename "$input")"
    cp "$input" "$fixtures/$name"
    echo "kept $fixtures/$name"
    kept=$((kept + 1))
  done
  if [ "$status" -ne 0 ] || [ "$kept" -gt 0 ]; then
    echo "fuzz-cast: $target: failures found (exit $status, $kept inputs kept)" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzz-cast: no failures in ${seconds}s per target"
