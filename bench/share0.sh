#!/usr/bin/env bash
# The Windows build's follower next to a writer that shares nothing, under
# Wine.  Like bench/run.sh it is not a test: it passes or fails nothing and
# prints its figures.
#
#   bench/share0.sh [EARLIER_FERRIK_EXE]
#
# It cross-builds ferrik.exe (preset "windows-exe") and the test writer
# (tests/tools/win_writer.cpp), starts `ferrik.exe -f LOG` under Wine with
# its output to a file, and lets the writer append a numbered line to LOG
# 50 times a second for 60 s, each through an open of its own that shares
# nothing, retrying a refused open every millisecond for up to 1 s.  It
# reports, per 1,000 writes, the opens refused and the lines whose first
# open was refused, the lines given up, and how long a refused line waited
# (longest and mean): ferrik holds a file that such an open cannot share
# only while it reads, so a refused open waits for the end of one read,
# and the longest wait is about the longest time ferrik holds a read
# handle at a poll.  It checks that ferrik showed exactly what the writer
# wrote.
#
# Given an earlier ferrik.exe, it measures that one first, for 10 s with
# lines given up after 20 ms (a follower that holds the file refuses every
# open, and 60 s of 1 s waits would take an hour).
#
# Wine gets a prefix of its own in build/bench-wine-prefix.  Tools: those
# of the Wine leg (setup/packages, group test).
bench=bench/share0
. "$(dirname "$0")/common.sh"
export LC_ALL=C.UTF-8
earlier=${1:-}
[ -z "$earlier" ] || [ -f "$earlier" ] || die "$earlier is not a file"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[ -x "$wine" ] || die "needs Wine (setup/install-packages.sh test)"

say "bench/share0: building ferrik.exe and win_writer.exe"
cmake --preset windows-exe > /dev/null
cmake --build --preset windows-exe > /dev/null
ferrik=$root/build/windows-exe/ferrik.exe
writer=$root/build/windows-exe/win_writer.exe
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static -static-libgcc -static-libstdc++ \
    -o "$writer" tests/tools/win_writer.cpp -lversion

export WINEPREFIX=$root/build/bench-wine-prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
dir=$(mktemp -d "${BENCH_DIR:-/tmp}/ferrik-share0.XXXXXX")
follower=
cleanup() {
    [ -z "$follower" ] || kill "$follower" 2> /dev/null || true
    sh tests/tools/wine-session.sh stop "$wineserver"
    rm -rf "$dir"
}
trap cleanup EXIT
say "bench/share0: starting Wine (the first run makes its prefix)"
sh tests/tools/wine-session.sh start "$wineserver" "$wine" || die "cannot start Wine"

# measure EXE SECONDS GIVE_UP_MS: prints "writes refused_opens
# refused_lines lost max_wait_us total_wait_us complete"
measure() {
    local exe=$1 seconds=$2 give_up=$3 log=$dir/app.log out=$dir/out
    local lines=$((seconds * 50))
    rm -f "$log" "$out"
    : > "$log"
    "$wine" "$exe" -f +0 "$log" > "$out" 2> /dev/null &
    follower=$!
    sleep 2   # the initial display is over and the follower waits
    local answer
    answer=$(printf 'share0\t%s\t%s\t50\t%s\nexit\n' "$log" "$lines" "$give_up" |
             "$wine" "$writer" | head -n 1 | tr -d '\r')
    sleep 2   # the follower shows the last lines
    kill "$follower" 2> /dev/null || true
    wait "$follower" 2> /dev/null || true
    follower=
    case $answer in ok\ *) ;; *) die "the writer answered: $answer" ;; esac
    # What the writer wrote, each line once, is what must follow the banner.
    local complete=no
    tail -c +"$(($(head -n 1 "$out" | wc -c) + 1))" "$out" | cmp -s - "$log" && complete=yes
    echo "$lines ${answer#ok } $complete"
}

row() {   # label, the figures of measure
    read -r writes opens refused lost max total complete <<< "$2"
    awk -v l="$1" -v w="$writes" -v o="$opens" -v r="$refused" -v x="$lost" -v m="$max" \
        -v t="$total" -v c="$complete" 'BEGIN {
        printf "| %s | %d | %.1f | %.1f | %.1f | %.2f ms | %.2f ms | %s |\n", l, w,
               1000 * o / w, 1000 * r / w, 1000 * x / w, m / 1000, r ? t / r / 1000 : 0, c }'
}

echo "| ferrik.exe | writes | refused opens per 1,000 writes | lines refused per 1,000 | lines given up per 1,000 | longest wait | mean wait | every line shown once |"
echo "| --- | --- | --- | --- | --- | --- | --- | --- |"
if [ -n "$earlier" ]; then
    say "bench/share0: the earlier ferrik.exe, 10 s"
    row "earlier (10 s, give up after 20 ms)" "$(measure "$earlier" 10 20)"
fi
say "bench/share0: ferrik.exe, 60 s"
row "this one (60 s)" "$(measure "$ferrik" 60 1000)"
