#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (build folder
# build-fuzz, compiler cache when there is one) and fuzzes each for a
# bounded time, seeded with its inputs under tests/fixtures.
#   scripts/fuzz-all.sh [seconds] [target...]   (default 60 s, every target)
# Inputs that make a target fail are kept beside its seeds (as
# <target>-<kind>-* where the seeds carry the target's name, else
# <kind>-*), where the normal tests read them again; the script then fails.
# JOBS sets the build's parallel jobs (default 3); ZELK_UNITY=ON builds in
# batches (make check-fuzz UNITY=ON).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
work="$(mktemp -d "${TMPDIR:-/tmp}/fuzz-all-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# target -> seed folder (below tests/fixtures), whether the seeds there carry
# the target's name, and extra libFuzzer options.
declare -A folder=(
  [fuzz_audio_file_stream]=platform/audio [fuzz_cast_frame]=platform/cast [fuzz_dns_message]=platform/cast
  [fuzz_discovery_reply]=servers/discovery [fuzz_model]=model [fuzz_image]=platform/images
)
declare -A named=([fuzz_audio_file_stream]=1 [fuzz_cast_frame]=1 [fuzz_dns_message]=1 [fuzz_image]=1)
printf '"<MediaContainer"\n"<Directory"\n"</MediaContainer>"\n"key=\\"/a\\""\n"paging=\\"1\\""\n"type=\\"filter\\""\n"platforms=\\"\\""\n"uuid=\\"\\""\n"<Setting"\n"type=\\"enum\\""\n"<Response"\n"<Location"\n"<!ENTITY"\n"&amp;"\n"<![CDATA["\n' \
  >"$work/model.dict"
declare -A options=([fuzz_model]="-max_len=65536 -rss_limit_mb=2048 -dict=$work/model.dict" [fuzz_image]="-max_len=200000")

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
for target in "${targets[@]}"; do
  [ -n "${folder[$target]:-}" ] || { echo "fuzz-all: no seed folder known for $target" >&2; exit 2; }
done

# clang with the fuzzer's coverage and the address and undefined-behaviour
# sanitizers (CMakeLists.txt, ZELK_FUZZ).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_FUZZ=ON -DZELK_BUILD_TESTS=OFF -DZELK_BUILD_BENCH=OFF \
  -DZELK_UNITY="${ZELK_UNITY:-OFF}" >/dev/null
cmake --build "$root/build-fuzz" -j "${JOBS:-3}" --target "${targets[@]}"

failed=0
for target in "${targets[@]}"; do
  fixtures="$root/tests/fixtures/${folder[$target]}"
  prefix=""
  [ -n "${named[$target]:-}" ] && prefix="$target-"
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  cp "$fixtures"/"$prefix"* "$work/$target/corpus/" 2>/dev/null || true
  status=0
  # shellcheck disable=SC2086
  "$root/build-fuzz/$target" -max_total_time="$seconds" -max_len=70000 -timeout=10 ${options[$target]:-} \
    -artifact_prefix="$work/$target/artifacts/" "$work/$target/corpus" >"$work/$target/log" 2>&1 || status=$?
  shopt -s nullglob
  kept=0
  for input in "$work/$target"/artifacts/*; do
    name="$prefix$(basename "$input")"
    cp "$input" "$fixtures/$name"
    echo "kept $fixtures/$name"
    kept=$((kept + 1))
  done
  shopt -u nullglob
  if [ "$status" -ne 0 ] || [ "$kept" -gt 0 ]; then
    tail -n 40 "$work/$target/log" >&2
    echo "fuzz-all: $target: failures found (exit $status, $kept inputs kept)" >&2
    failed=1
  else
    echo "fuzz-all: $target: $(grep -o 'Done [0-9]* runs' "$work/$target/log" | tail -1) in ${seconds}s"
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzz-all: no failures in ${seconds}s per target"
