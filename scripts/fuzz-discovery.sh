#!/usr/bin/env bash
# Fuzzes the discovery reply parser with libFuzzer for a bounded time.
#   scripts/fuzz-discovery.sh [seconds]   (default 60)
# Inputs that crash it are kept under tests/fixtures/servers/discovery/ as
# crash-*, where the normal tests read them again.
set -euo pipefail
exec "$(dirname "$0")/fuzz-all.sh" "${1:-60}" fuzz_discovery_reply
