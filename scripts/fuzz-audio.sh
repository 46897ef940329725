#!/usr/bin/env bash
# Fuzzes the audio file stream's packetisers (MP3, ADTS, WAVE, AIFF) with
# libFuzzer for a bounded time.
#   scripts/fuzz-audio.sh [seconds]   (default 60)
# Inputs that make it fail are kept under tests/fixtures/platform/audio/ as
# fuzz_audio_file_stream-crash-* (or -timeout-*, -oom-*), where the normal
# tests (AudioFileStreamTest) read them again.
set -euo pipefail
exec "$(dirname "$0")/fuzz-all.sh" "${1:-60}" fuzz_audio_file_stream
