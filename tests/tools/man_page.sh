#!/usr/bin/env bash
# Checks of the manual page, doc/ferrik.1.
#   man_page.sh warnings SOURCE_DIR          groff renders it without a warning
#   man_page.sh version SOURCE_DIR VERSION   it names the program's version
#   man_page.sh messages SOURCE_DIR PRINT_TEXTS
#                                            it quotes every text the program
#                                            prints, as PRINT_TEXTS (built from
#                                            tests/tools/print_texts.cpp) prints
#                                            them
#   man_page.sh windows SOURCE_DIR PRINT_TEXTS [CMAKE]
#                                            rendered as the Windows build's
#                                            manual (by
#                                            packaging/windows/render-manual.cmake),
#                                            without a warning, it passes the
#                                            checks of windows-text
#   man_page.sh quotes FILE PRINT_TEXTS [ARGUMENT]
#                                            FILE quotes every text that
#                                            PRINT_TEXTS, given ARGUMENT,
#                                            prints (README.txt and
#                                            --standard-error, say)
#   man_page.sh windows-text MANUAL PRINT_TEXTS
#                                            the Windows manual MANUAL (as the
#                                            zip holds it) is ASCII with CR LF
#                                            line ends, quotes every text the
#                                            program prints, and has none of
#                                            the POSIX build's words
set -euo pipefail
check=$1
src=$2
page=$src/doc/ferrik.1

if ! command -v groff >/dev/null; then
    echo "groff is needed to check the manual page (Debian package groff)"
    exit 1
fi

# Fails unless the text on standard input, every run of white space made one
# blank so that a text wrapped over two lines still matches, shows each
# fragment of the program's texts that PRINT_TEXTS ($2, with the arguments
# after it) prints: each text split at its %s and %c placeholders.  $1
# names the text in a failure.
quotes_every_text() {
    local text fragments missing=0 fragment name=$1
    shift
    text=$(tr '\r\n\t' '   ' | tr -s ' ')
    # A printer that fails or prints nothing would leave nothing to check.
    if ! fragments=$("$@") || [ -z "$fragments" ]; then
        echo "$* printed no texts to look for in $name"
        return 1
    fi
    while IFS= read -r fragment; do
        if [ -n "$fragment" ] && [[ $text != *"$fragment"* ]]; then
            echo "not in $name: \"$fragment\""
            missing=1
        fi
    done < <(printf '%s\n' "$fragments" | tr -s ' ' | sed -e 's/^ //' -e 's/ $//')
    return $missing
}

# What the POSIX build has and the Windows build has not: its signals, its
# locale and its converter, its devices and system files, its exit status
# 255, its transfer straight from the file, its manual pages.
posix_words='SIGPIPE|LC_ALL|LC_CTYPE|\<LANG\>|iconv|locale|\<255\>|/dev/|/proc|/sys\>|POSIX|Unix|Wine|terminal|straight from the file|cat\(1\)|less\(1\)'

windows_text() {   # MANUAL PRINT_TEXTS
    local failed=0
    if LC_ALL=C grep -n '[^[:print:][:space:]]' "$1"; then
        echo "$1 has bytes other than printable ASCII (above)"
        failed=1
    fi
    if grep -qE $'(^|[^\r])$' "$1"; then
        echo "$1 has a line that does not end in CR LF"
        failed=1
    fi
    if grep -nE "$posix_words" "$1"; then
        echo "$1 tells of the POSIX build (above)"
        failed=1
    fi
    quotes_every_text "$1" "$2" < "$1" || failed=1
    return $failed
}

case $check in
warnings)
    warnings=$(groff -man -Tutf8 -ww "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "groff warns about $page:"
        echo "$warnings"
        exit 1
    fi
    ;;
windows)
    warnings=$(groff -man -Tascii -rW1 -ww "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "groff warns about $page rendered for Windows:"
        echo "$warnings"
        exit 1
    fi
    manual=$(mktemp)
    trap 'rm -f "$manual"' EXIT
    "${4:-cmake}" -DGROFF="$(command -v groff)" -DPAGE="$page" -DOUTPUT="$manual" \
          -P "$src/packaging/windows/render-manual.cmake"
    windows_text "$manual" "$3"
    ;;
windows-text)
    windows_text "$2" "$3"
    ;;
quotes)
    quotes_every_text "$2" "${@:3}" < "$2"
    ;;
version)
    version=$3
    if ! grep -q "^\.TH FERRIK 1 [0-9-]* \"ferrik $version\"" "$page"; then
        echo "the .TH line of $page does not name ferrik $version:"
        grep '^\.TH' "$page" || true
        exit 1
    fi
    stale=$(grep -oE "ferrik [0-9]+\.[0-9]+\.[0-9]+" "$page" | grep -vxF "ferrik $version" || true)
    if [ -n "$stale" ]; then
        echo "$page names another version than ferrik $version:"
        echo "$stale"
        exit 1
    fi
    ;;
messages)
    # The page as a reader sees it.
    groff -man -Tutf8 -P-cbou "$page" 2>/dev/null | quotes_every_text "$page" "$3"
    ;;
*)
    echo "unknown check: $check"
    exit 2
    ;;
esac
