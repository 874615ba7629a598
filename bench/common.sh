# What every benchmark script starts with, sourced as its first command
# with its name in `bench`: strict mode, the repository as the working
# folder (in $root), and say/die, which write to standard error.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
say() { printf '%s\n' "$*" >&2; }
die() { say "$bench: $*"; exit 1; }
