#!/usr/bin/env bash
# Fuzzes the image decoders (JPEG and PNG, whole and into a box) with libFuzzer for
# a bounded time each.
#   scripts/fuzz-images.sh [seconds]   (default 60 per target)
# Inputs that crash a target are kept under tests/fixtures/platform/images/
# as <target>-crash-*, where the normal tests read them again.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
work="$(mktemp -d "${TMPDIR:-/tmp}/fuzz-images-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fixtures="$root/tests/fixtures/platform/images"

# Built by CMake in build-fuzz with clang, the fuzzer's coverage and the
# address and undefined-behaviour sanitizers.
cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZELK_FUZZ=ON -DZELK_BUILD_TESTS=OFF -DZELK_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-fuzz" -j3 --target fuzz_image

failed=0
for target in fuzz_image; do
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  cp "$fixtures"/"$target"-* "$work/$target/corpus/" 2>/dev/null || true
  status=0
  "$root/build-fuzz/$target" -max_total_time="$seconds" -max_len=200000 -timeout=10 \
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
    echo "fuzz-images: $target: failures found (exit $status, $kept inputs kept)" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzz-images: no failures in ${seconds}s per target"
