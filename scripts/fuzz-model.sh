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

# The model layer and what it needs of the core and the platform layer.
sources=(
  core/JXCContainer.cpp core/JXCElementClasses.cpp core/JXCErrorResponse.cpp core/JXCLog.cpp
  core/JXCLogFormatter.cpp core/JXCModelFoundation.cpp core/JXCObject.cpp core/JXCResponseObject.cpp
  core/JXCRootContainer.cpp core/JXCStringAdditions.cpp core/JXCURLReference.cpp core/JXCXMLAdditions.cpp
  core/JXCXMLDocument.cpp
  model/*.cpp sync/JXCCloudSyncFile.cpp sync/JXCTranscodeJob.cpp servers/JXCServer.cpp servers/JXServer.cpp
  platform/Clock.cpp platform/CrashReportLog.cpp platform/Date.cpp platform/Dispatch.cpp platform/Error.cpp
  platform/Format.cpp platform/KeyValue.cpp platform/Localization.cpp platform/Logging.cpp platform/Object.cpp
  platform/RunLoop.cpp platform/Value.cpp
  tests/fuzz/fuzz_model.cpp
)
cd "$root"
# shellcheck disable=SC2068
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" $(pkg-config --cflags libxml-2.0) ${sources[@]} \
  $(pkg-config --libs libxml-2.0) -lspdlog -lfmt -lcrypto -lpthread \
  -o "$work/fuzz_model"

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
