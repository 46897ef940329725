#!/usr/bin/env bash
# Fuzzes the cast frame decoder and the DNS message codec with libFuzzer for
# a bounded time each.
#   scripts/fuzz-cast.sh [seconds]   (default 60 per target)
# Inputs that crash a target are kept under tests/fixtures/platform/cast/
# as <target>-crash-*, where the normal tests read them again.
set -euo pipefail
exec "$(dirname "$0")/fuzz-all.sh" "${1:-60}" fuzz_cast_frame fuzz_dns_message
