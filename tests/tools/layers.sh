#!/usr/bin/env bash
# Checks that no part of the program includes a header of a part above it.
# The parts, from the bottom: text/, platform/, output/, cli/, display/; a
# file may include its own part's headers and those of the parts below.
#   layers.sh SOURCE_DIR
set -euo pipefail
cd "$1"
layers=(text platform output cli display)

rank() {
    local i
    for i in "${!layers[@]}"; do
        [ "${layers[$i]}" != "$1" ] || { echo "$i"; return; }
    done
    echo -1
}

wrong=0
for part in "${layers[@]}"; do
    own=$(rank "$part")
    for file in "$part"/*; do
        while IFS= read -r included; do
            other=$(rank "${included%%/*}")
            if [ "$other" -gt "$own" ]; then
                echo "$file includes $included, from above $part/"
                wrong=1
            fi
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    done
done
[ "$wrong" -eq 0 ] && echo "every include runs down: ${layers[*]}"
exit "$wrong"
