# Sourced by the program's script tests: the program under test ($binary,
# the script's first argument), a private folder ($root) with the output
# file ($out), and a clean-up at exit that kills the program still running
# under $pid.
set -euo pipefail
binary="$1"
root="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi
  rm -rf "$root"
}
trap cleanup EXIT
out="$root/out.txt"
# shellcheck source=own_ports.sh
source "$(dirname "${BASH_SOURCE[0]}")/own_ports.sh"
