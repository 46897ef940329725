#!/usr/bin/env bash
# Fuzzes the image decoders (JPEG and PNG, whole and into a box) with
# libFuzzer for a bounded time.
#   scripts/fuzz-images.sh [seconds]   (default 60)
# Inputs that crash the target are kept under tests/fixtures/platform/images/
# as fuzz_image-crash-*, where the normal tests read them again.
set -euo pipefail
exec "$(dirname "$0")/fuzz-all.sh" "${1:-60}" fuzz_image
