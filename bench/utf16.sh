#!/usr/bin/env bash
# The UTF-16 conversion benchmark.  Like bench/run.sh it is not a test: it
# passes or fails nothing, prints a Markdown table of figures against the
# targets and writes it into bench/results.md, as the section between the
# lines "<!-- utf16.sh -->" and "<!-- /utf16.sh -->" (bench/run.sh keeps
# that section when it rewrites the file).
#
#   bench/utf16.sh [EARLIER_FERRIK]
#
# It builds the release build of ferrik (preset "release") and measures it;
# given the path of another build of ferrik (an earlier commit's, say), it
# measures that one too, in the same pairs, so that both columns come from
# the same minutes of the same machine.  Data: two files of 128 MiB of
# UTF-16LE log lines (bench/utf16_text.py, fixed seeds), one all ASCII and
# one in which three words in eight are accented Latin, Greek and Japanese,
# and each one's UTF-8 as iconv gives it, in a temporary directory under
# $BENCH_DIR (default /tmp; about 800 MiB), removed afterwards.  About two
# minutes per build.  Tools: those of bench/run.sh (group bench).
#
# A figure is the median of PAIRS (default 9) ratios, each taken from one
# pair of runs of the two commands, one right after the other, their order
# swapped every pair, so that a change of load on a shared machine weighs
# on both alike.  For each file:
#   convert: ferrik -u +0 F > /dev/null  against  iconv -f UTF-16LE -t UTF-8 F > /dev/null
#   pipe:    ferrik -u +0 F | wc -c      against  cat F.utf8 | wc -c
# each in C.UTF-8 (UTF-8 out) and in the C locale (one byte per unit), and
# the peak RSS of ferrik -u +0 F | wc -c in both locales.
bench=bench/utf16
. "$(dirname "$0")/common.sh"
export LC_ALL=C
earlier=${1:-}
[ -z "$earlier" ] || [ -x "$earlier" ] || die "$earlier is not a program"
pairs=${PAIRS:-9}
[ "$pairs" -ge 5 ] || die "PAIRS must be at least 5"
size=$((128 * 1024 * 1024))

setup/install-packages.sh build bench >&2 || die "cannot install the tools it needs"
say "bench/utf16: building (preset release)"
cmake --preset release > /dev/null
cmake --build --preset release > /dev/null
ferrik=$root/build/release/ferrik

base=${BENCH_DIR:-/tmp}
dir=$(mktemp -d "$base/ferrik-utf16.XXXXXX")
trap 'rm -rf "$dir"' EXIT
trap 'exit 130' INT TERM

say "bench/utf16: generating two files of 128 MiB of UTF-16LE text"
python3 bench/utf16_text.py ascii 1 "$size" "$dir/ascii"
python3 bench/utf16_text.py mixed 2 "$size" "$dir/mixed"
: > "$dir/empty"
"$ferrik" -0 "$dir/empty" > "$dir/banner"   # what precedes every display
banner_bytes=$(stat -c %s "$dir/banner")
for f in ascii mixed; do
    iconv -f UTF-16LE -t UTF-8 "$dir/$f" > "$dir/$f.utf8"
    cat "$dir/banner" "$dir/$f.utf8" | cmp -s - <(LC_ALL=C.UTF-8 "$ferrik" -u +0 "$dir/$f") ||
        die "ferrik -u +0 $f in C.UTF-8 is not its banner and iconv's UTF-8"
    if [ -n "$earlier" ]; then
        for locale in C.UTF-8 C; do
            # The text after each one's banner.
            cmp -s <(LC_ALL=$locale "$earlier" -u +0 "$dir/$f" | tail -c +$((banner_bytes + 1))) \
                   <(LC_ALL=$locale "$ferrik" -u +0 "$dir/$f" | tail -c +$((banner_bytes + 1))) ||
                die "the two builds differ on $f in $locale"
        done
    fi
    cat "$dir/$f" "$dir/$f.utf8" > /dev/null   # into the page cache
done

# The commands, each a function of the program (ferrik or earlier), the
# file and the locale, or of the file alone for the references.
convert() { LC_ALL=$3 "$1" -u +0 "$dir/$2" > /dev/null; }
piped() { LC_ALL=$3 "$1" -u +0 "$dir/$2" | wc -c > /dev/null; }
iconv_ref() { iconv -f UTF-16LE -t UTF-8 "$dir/$1" > /dev/null; }
cat_ref() { cat "$dir/$1.utf8" | wc -c > /dev/null; }

now() { local t=$EPOCHREALTIME; echo "${t/./}"; }
# Times a command; prints microseconds.
timed() { local t0 t1; t0=$(now); "$@"; t1=$(now); echo $((t1 - t0)); }

# The median of the ratios of PAIRS pairs of runs of COMMAND... against
# REFERENCE...; the two are given as one string each, split on blanks.
# Prints "median ratio, median command µs, median reference µs".
pair_ratios() {
    local command=$1 reference=$2 i a b ratios=() as=() bs=()
    timed $command > /dev/null; timed $reference > /dev/null   # warm-up
    for i in $(seq "$pairs"); do
        if [ $((i % 2)) -eq 1 ]; then a=$(timed $command); b=$(timed $reference)
        else b=$(timed $reference); a=$(timed $command); fi
        ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')") as+=("$a") bs+=("$b")
    done
    echo "$(list_median "${ratios[@]}") $(list_median "${as[@]}") $(list_median "${bs[@]}")"
}
list_median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

peak_rss() {   # KiB, the largest of three runs of PROGRAM -u +0 FILE | wc -c in LOCALE
    local peak=0 kib i
    for i in 1 2 3; do
        LC_ALL=$3 /usr/bin/time -f %M -o "$dir/rss" "$1" -u +0 "$dir/$2" | wc -c > /dev/null
        kib=$(sed -n '$p' "$dir/rss")
        [ "$kib" -gt "$peak" ] && peak=$kib
    done
    echo "$peak"
}

# One figure: "ratio (command ms against reference ms)".
shown() { awk -v r="$1" -v a="$2" -v b="$3" 'BEGIN { printf "**%.2f×** (%.1f against %.1f ms)", r, a / 1000, b / 1000 }'; }
met() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b) ? "yes" : "**no**" }'; }

rows=()
for f in ascii mixed; do
    for locale in C.UTF-8 C; do
        for kind in convert piped; do
            if [ "$kind" = convert ]; then reference="iconv_ref $f" target=0.2 what="\`ferrik -u +0 F > /dev/null\` against iconv to /dev/null"
            else reference="cat_ref $f" target=1.2 what="\`ferrik -u +0 F \\| wc -c\` against \`cat F.utf8 \\| wc -c\`"; fi
            say "bench/utf16: $f, $locale, $kind"
            read -r r a b <<< "$(pair_ratios "$kind $ferrik $f $locale" "$reference")"
            before=""
            if [ -n "$earlier" ]; then
                read -r er ea eb <<< "$(pair_ratios "$kind $earlier $f $locale" "$reference")"
                before="$(shown "$er" "$ea" "$eb") | "
            fi
            rows+=("| $f | $locale | $what | $before$(shown "$r" "$a" "$b") | ≤ $target× | $(met "$r" "$target") |")
        done
        say "bench/utf16: $f, $locale, peak RSS"
        kib=$(peak_rss "$ferrik" "$f" "$locale")
        before=""
        [ -n "$earlier" ] && before="$(peak_rss "$earlier" "$f" "$locale") KiB | "
        rows+=("| $f | $locale | peak RSS of \`ferrik -u +0 F \\| wc -c\` | $before$kib KiB | ≤ 2048 KiB | $(met "$kib" 2048) |")
    done
done

commit=$(git rev-parse --short HEAD 2> /dev/null || echo unknown)
dirty=$(git status --porcelain --untracked-files=no 2> /dev/null | grep -q . && echo " (with uncommitted changes)" || true)
if [ -n "$earlier" ]; then
    header="| file | locale | what | before | after | target | met |
| --- | --- | --- | --- | --- | --- | --- |"
    columns="before: \`$earlier\`; after: ferrik at commit $commit$dirty"
else
    header="| file | locale | what | measured | target | met |
| --- | --- | --- | --- | --- | --- |"
    columns="ferrik at commit $commit$dirty"
fi
table=$(printf '%s\n' "$header" "${rows[@]}")
section=$(cat << EOF
<!-- utf16.sh -->
## UTF-16 conversion (bench/utf16.sh)

Written on $(date -u '+%Y-%m-%d %H:%M UTC'), $columns; $(nproc) cores, load average $(cut -d ' ' -f 1-3 /proc/loadavg) at the end.
F is 128 MiB of UTF-16LE log lines, all ASCII (ascii) or with three words in eight accented Latin, Greek and Japanese (mixed); F.utf8 is iconv's UTF-8 of it.
Each figure is the median of $pairs ratios of pairs of runs taken one right after the other; the times are the medians of each side.
The target of the C locale is that of C.UTF-8, against the same references.

$table
<!-- /utf16.sh -->
EOF
)
results=bench/results.md
if grep -q '^<!-- utf16.sh -->$' "$results" 2> /dev/null; then
    section=$section awk '/^<!-- utf16.sh -->$/ { print ENVIRON["section"]; skip = 1; next }
                               /^<!-- \/utf16.sh -->$/ { skip = 0; next } !skip' "$results" > "$dir/results"
    cat "$dir/results" > "$results"
else
    printf '\n%s\n' "$section" >> "$results"
fi
echo "$table"
say "bench/utf16: written to $results"
