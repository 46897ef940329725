#!/usr/bin/env bash
# Fuzzes the reading of server XML into model objects (and writing them back)
# with libFuzzer for a bounded time.
#   scripts/fuzz-model.sh [seconds]   (default 60)
# Seeds are the documents under tests/fixtures/model/. Inputs that crash it
# are kept there as crash-* (or timeout-*, oom-*), where the normal tests
# (ModelFixturesTest) read them again.
set -euo pipefail
exec "$(dirname "$0")/fuzz-all.sh" "${1:-60}" fuzz_model
