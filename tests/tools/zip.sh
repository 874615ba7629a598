#!/usr/bin/env bash
# Makes the Windows zip from the cross-build tree and checks it as a Windows
# user would meet it: the zip and its SHA-256, the files it holds, a
# ferrik.exe that needs only Windows' own DLLs and has no debug sections,
# its version resource, the manual written for Windows (man_page.sh
# windows-text: every message, none of the POSIX build's words), README.txt's
# checksum commands and its list of what goes to standard error, and,
# unpacked into an empty folder and run from `wine cmd /c` in a fresh Wine
# prefix that has no mingw-w64 DLL, the examples of README.txt: a file
# shown, the banner first in a redirected output, -u into a file in the
# ANSI code page, /? and --help, and the exit code -1 as %ERRORLEVEL% and
# || show it to a batch file.
# Usage: zip.sh CPACK WINDOWS_BUILD_DIR VERSION WINE WINESERVER OBJDUMP WIN_WRITER
#               PRINT_TEXTS
set -euo pipefail
cpack=$1 build=$2 version=$3 wine=$4 wineserver=$5 objdump=$6 win_writer=$7 print_texts=$8
tools=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
cleanup() {
    "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    "$wineserver" -w </dev/null >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

failed=0
fail() {
    echo "FAILED: $*"
    failed=1
}

# Compares the output of a case with what is expected, byte for byte, and
# shows where they first differ.
same_bytes() {   # CASE EXPECTED_FILE ACTUAL_FILE
    if ! cmp -s "$2" "$3"; then
        fail "$1: the output differs"
        cmp "$2" "$3" || true
        local at
        at=$(cmp "$2" "$3" 2>&1 | sed -n 's/.* byte \([0-9]*\).*/\1/p')
        at=${at:-1}
        local from=$(( at > 16 ? at - 16 : 1 ))
        echo "expected, from byte $from:"
        tail -c +"$from" "$2" | head -c 48 | od -An -c
        echo "actual, from byte $from:"
        tail -c +"$from" "$3" | head -c 48 | od -An -c
    fi
}

# ---- The zip and its checksum ----------------------------------------------
name=ferrik-$version-win64
if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/log" 2>&1; then
    cat "$work/log"
    echo "cpack failed"
    exit 1
fi
zip=$work/out/$name.zip
[ -f "$zip" ] || { ls "$work/out"; echo "cpack made no $name.zip"; exit 1; }
grep -qx 'set(CPACK_GENERATOR "ZIP")' "$build/CPackConfig.cmake" ||
    fail "the Windows build tree packs more than the zip"
! compgen -G "$work/out/*.deb" >/dev/null || fail "the Windows build tree made a Debian package"
echo "$name.zip: $(stat -c %s "$zip") bytes"
sum_line=$(cat "$zip.sha256")
[[ $sum_line =~ ^[0-9a-f]{64}\ \ $name\.zip$ ]] || fail "$name.zip.sha256 is \"$sum_line\""
(cd "$work/out" && sha256sum -c "$name.zip.sha256") || fail "the checksum does not match"

# ---- What it holds ---------------------------------------------------------
folder=$work/user
mkdir "$folder"
(cd "$folder" && cmake -E tar xf "$zip")
listing=$(cd "$folder" && find . -type f | sort)
expected_listing=$(printf '%s\n' "./$name/LICENSE.txt" "./$name/README.txt" \
                   "./$name/ferrik-manual.txt" "./$name/ferrik.exe")
[ "$listing" = "$expected_listing" ] || fail "the zip holds
$listing
instead of
$expected_listing"
exe=$folder/$name/ferrik.exe
echo "ferrik.exe: $(stat -c %s "$exe") bytes"
for text in README.txt LICENSE.txt ferrik-manual.txt; do
    if grep -q $'[^\r]$' "$folder/$name/$text"; then
        fail "$text has a line that does not end in CR LF"
    fi
done
grep -q 'if %ERRORLEVEL% NEQ 0' "$folder/$name/README.txt" ||
    fail "README.txt does not show how a batch file tests the exit code"
grep -q 'chcp 65001' "$folder/$name/README.txt" || fail "README.txt does not name chcp 65001"
grep -q -- '--help' "$folder/$name/ferrik-manual.txt" || fail "the manual does not name --help"
bash "$tools/man_page.sh" windows-text "$folder/$name/ferrik-manual.txt" "$print_texts" ||
    fail "ferrik-manual.txt is not the manual for Windows"
# The checksum, checked as README.txt says: certutil and Get-FileHash on the
# zip, against the .sha256 file beside it.
for command in "certutil -hashfile $name.zip SHA256" "type $name.zip.sha256" \
               "(Get-Content $name.zip.sha256).Split(' ')[0]" \
               "(Get-FileHash $name.zip -Algorithm SHA256).Hash -eq \$sum"; do
    grep -qF -- "$command" "$folder/$name/README.txt" ||
        fail "README.txt does not show how to check the download with: $command"
done
bash "$tools/man_page.sh" quotes "$folder/$name/README.txt" "$print_texts" --standard-error ||
    fail "README.txt does not name every line that goes to standard error"

# ---- The program: its DLLs, sections and version ---------------------------
dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "DLLs: $(echo $dlls)"
for dll in $dlls; do
    case ${dll,,} in
    kernel32.dll|msvcrt.dll|shell32.dll|user32.dll|advapi32.dll|ntdll.dll) ;;
    *) fail "ferrik.exe needs $dll, which Windows does not have" ;;
    esac
done
sections=$("$objdump" -h "$exe" | awk '$2 ~ /^\./ { print $2 }')
if grep -q '^\.debug' <<<"$sections"; then
    fail "ferrik.exe keeps debug sections: $(grep '^\.debug' <<<"$sections" | tr '\n' ' ')"
fi
grep -qx '\.rsrc' <<<"$sections" || fail "ferrik.exe has no resource section"

# A fresh prefix: nothing but what Wine installs, no mingw-w64 DLL.
if ! "$wine" wineboot --init </dev/null >"$work/wineboot.log" 2>&1; then
    cat "$work/wineboot.log"
    echo "wineboot failed"
    exit 1
fi
mingw_dlls=$(find "$WINEPREFIX" -iname 'libstdc++*' -o -iname 'libgcc*' -o -iname 'libwinpthread*')
[ -z "$mingw_dlls" ] || fail "the fresh prefix holds mingw-w64 DLLs: $mingw_dlls"

# The version resource as Windows reads it, against the banner's version.
help=$(cd "$folder" && "$wine" "$exe" --help </dev/null) || fail "--help does not end with 0"
banner=$(sed -n '1{s/\r$//;p;}' <<<"$help")
[ "$banner" = "ferrik $version" ] || fail "the banner is \"$banner\", not \"ferrik $version\""
answers=$(printf 'version\t%s\nexit\n' "Z:$exe" | "$wine" "$win_writer")
resource=$(sed -n '1{s/\r$//;p;}' <<<"$answers")
expected_resource="ok ${banner#ferrik } ${banner#ferrik } ${banner#ferrik }.0 ferrik ferrik.exe"
[ "$resource" = "$expected_resource" ] ||
    fail "the version resource reads \"$resource\", not \"$expected_resource\""

# ---- Run as README.txt says, from cmd --------------------------------------
# Each case is a batch file in the folder the zip was unpacked into, with
# ferrik's folder on PATH; its output is compared byte for byte.
printf 'first line\r\nsecond line\r\n' > "$folder/sample.log"
usage=$'ferrik '"$version"$'\r\n\r\nferrik [+|-nnn] [-f] [-b] [-u] x:\\pathname\\filename.ext\r\n\r\n'
usage+=$'-b   - beeps when the ferrik -f resumes listing\r\n'
usage+=$'-f   - waits for more input from the file\r\n'
usage+=$'-u   - prints a unicode encoded text file\r\n'
usage+=$'+nnn - begins the list nnn bytes from the start of the file\r\n'
usage+=$'-nnn - begins the list nnn bytes from the end of the file\r\n'
usage+=$'       (Default offset is -400)\r\n'
run_case() {   # NAME COMMANDS EXPECTED
    printf '@echo off\r\nset PATH=%%CD%%\\%s;%%PATH%%\r\n%s\r\n' "$name" "$2" > "$folder/case.cmd"
    printf '%s' "$3" > "$work/expected"
    (cd "$folder" && "$wine" cmd /c case.cmd </dev/null > "$work/actual" 2>"$work/stderr") || true
    same_bytes "$1" "$work/expected" "$work/actual"
    [ ! -s "$work/stderr" ] || { fail "$1: standard error is not empty"; cat "$work/stderr"; }
}
run_case "a file shown" $'ferrik +0 sample.log\r\necho exit %ERRORLEVEL%' \
    $'ferrik '"$version"$'\r\nfirst line\r\nsecond line\r\nexit 0\r\n'
# Redirected, the output still starts with the banner, as README.txt says.
run_case "a file shown into a file" $'ferrik +0 sample.log > with-banner.txt\r\necho exit %ERRORLEVEL%' \
    $'exit 0\r\n'
printf '%s' $'ferrik '"$version"$'\r\nfirst line\r\nsecond line\r\n' > "$work/expected"
same_bytes "the file written with >" "$work/expected" "$folder/with-banner.txt"
# -u into a file: the fresh prefix's ANSI code page is 1252 (C.UTF-8).
{ printf '\xff\xfe'; printf 'caf\u00e9 \u20ac \u201cquoted\u201d \u0391\r\n' | iconv -f UTF-8 -t UTF-16LE; } \
    > "$folder/notes.txt"
run_case "-u into a file" $'ferrik -u +0 notes.txt > notes-ansi.txt\r\necho exit %ERRORLEVEL%' \
    $'exit 0\r\n'
printf '%s' $'ferrik '"$version"$'\r\ncaf\xe9 \x80 \x93quoted\x94 ?\r\n' > "$work/expected"
same_bytes "the file written with -u" "$work/expected" "$folder/notes-ansi.txt"
run_case "/?" $'ferrik /?\r\necho exit %ERRORLEVEL%' "$usage"$'exit 0\r\n'
run_case "--help" $'ferrik --help\r\necho exit %ERRORLEVEL%' "$usage"$'exit 0\r\n'
run_case "a missing file" \
    $'ferrik missing.log\r\necho exit %ERRORLEVEL%\r\nif errorlevel 1 echo if errorlevel 1 caught it\r\nif %ERRORLEVEL% NEQ 0 echo NEQ 0 caught it' \
    $'ferrik '"$version"$'\r\nmissing.log: No such file\r\nexit -1\r\nNEQ 0 caught it\r\n'
run_case "|| after a missing file" $'ferrik missing.log > out.txt || echo ferrik failed' \
    $'ferrik failed\r\n'

exit $failed
