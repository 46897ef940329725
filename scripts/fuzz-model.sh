#!/usr/bin/env bash
# Fuzzes the reading of server XML into model objects (and writing them back)
# with libFuzzer for a bounded time.
#   scripts/fuzz-model.sh [seconds]   (default 60)
# Seeds are the documents under tests/fixtures/model/. Inputs that crash it
# are kept there as crash-* (or timeout-*, oom-*), where the normal tests
# (ModelFixturesTest) read them again.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
work="$(mktemp -d "${TMPDIR:-/tmp}/fuzz-model-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fixtures="$root/tests/fixtures/model"

# Built by CMake in build-fuzz with clang, the fuzzer's coverage and the
# address and undefined-behaviour sanitizers.
target=fuzz_model
cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZELK_FUZZ=ON -DZELK_BUILD_TESTS=OFF -DZELK_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-fuzz" --target "$target"
cp "$root/build-fuzz/$target" "$work/$target"

mkdir -p "$work/corpus" "$work/artifacts"
cp "$fixtures"/* "$work/corpus/" 2>/dev/null || true

status=0
"$work/fuzz_model" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -dict=<(printf '"<MediaContainer"\n"<Directory"\n"</MediaContainer>"\n"key=\\"/a\\""\n"paging=\\"1\\""\n"type=\\"filter\\""\n"platforms=\\"\\""\n"uuid=\\"\\""\n"<Setting"\n"type=\\"enum\\""\n"<Response"\n"<Location"\n"<!ENTITY"\n"&amp;"\n"<![CDATA["\n') \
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
  echo "fuzz-model: failures found (exit $status, $kept inputs kept)" >&2
  exit 1
fi
echo "fuzz-model: no failures in ${seconds}s"
