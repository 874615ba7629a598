#!/usr/bin/env bash
# The test command.  Installs the Debian packages that building and testing
# need and that are missing (setup/packages), then builds ferrik and runs
# every test leg.  A leg is a workflow preset (cmake --workflow --preset
# LEG); the legs and their order are listed in setup/legs.
# The steps of each leg's workflow are run here one by one, so that a leg's
# tests run while the next leg configures and builds: most tests wait on
# ferrik and its writers, while a build keeps both cores busy.  One leg's
# tests run at a time.  A leg marked "alone" waits for every test before it
# and runs with nothing beside it.
# A failing leg does not stop the others.  Each leg's output is also kept in
# build/logs/LEG.log.  The last line sums the tests of all legs,
# "N passed, N failed"; a leg that fails with no failed test (its configure
# or build step failed) counts as one failure, and so does a failed
# installation, which runs no leg.  The exit code is 0 only when every leg
# passed.
set -uo pipefail
cd "$(dirname "$0")"
# An interrupted run ends the tests running in the background too.
trap 'kill $(jobs -p) 2>/dev/null; exit 130' INT TERM

if ! setup/install-packages.sh build test; then
    echo "the packages the tests need could not be installed"
    echo "0 passed, 1 failed"
    exit 1
fi

# The steps of workflow preset $1, "TYPE NAME" a line; fails when there is
# no such workflow.
workflow_steps() {
    python3 -c '
import json, sys
for w in json.load(open("CMakePresets.json"))["workflowPresets"]:
    if w["name"] == sys.argv[1]:
        for step in w["steps"]:
            print(step["type"], step["name"])
        sys.exit(0)
print("no workflow preset " + sys.argv[1], file=sys.stderr)
sys.exit(1)
' "$1"
}

# Runs step $1 (a type) of preset $2.
run_step() {
    case $1 in
    configure) cmake --preset "$2" ;;
    build) cmake --build --preset "$2" ;;
    test) ctest --preset "$2" ;;
    package) cpack --preset "$2" ;;
    *) echo "unknown workflow step $1"; return 1 ;;
    esac
}

mkdir -p build/logs
passed=0 failed=0 report=()

# The leg whose tests run in the background: its name, the process, when
# it started, and its build's time.
pending= pending_pid= pending_start= pending_build=

# Adds leg $1's result to the sums and the report: $2 the exit code of its
# first failed step (0 when none failed), $3 and $4 its build's and its
# tests' seconds.
record() {
    local log=build/logs/$1.log verdict leg_failed=0 leg_total=0 counts
    # CTest ends with "P% tests passed, F tests failed out of T".
    counts=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests* failed out of \([0-9]*\)$/\1 \2/p' "$log" |
             sed -n '$p')
    [ -z "$counts" ] || leg_failed=${counts% *} leg_total=${counts#* }
    local leg_passed=$((leg_total - leg_failed))
    if [ "$2" -ne 0 ] && [ "$leg_failed" -eq 0 ]; then
        leg_failed=1
        verdict="FAILED before or after its tests (exit code $2)"
    elif [ "$2" -ne 0 ]; then
        verdict=FAILED
    else
        verdict=passed
    fi
    passed=$((passed + leg_passed)) failed=$((failed + leg_failed))
    report+=("$(printf 'leg %-13s %s: %d passed, %d failed; build %d s, tests %d s' "$1" \
                "$verdict" "$leg_passed" "$leg_failed" "$3" "$4")")
}

# Waits for the tests in the background, shows their output and records
# the leg.
finish_pending() {
    [ -n "$pending" ] || return 0
    wait "$pending_pid"
    local status=$?
    local log=build/logs/$pending.log
    echo "=== leg $pending: its tests"
    cat "$log.tests"
    cat "$log.tests" >>"$log"
    rm -f "$log.tests"
    record "$pending" "$status" "$pending_build" "$(cat "$log.seconds")"
    rm -f "$log.seconds"
    echo "=== ${report[-1]}"
    pending=
}

mapfile -t lines < <(sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' setup/legs)
for line in "${lines[@]}"; do
    read -r leg mark <<<"$line"
    [ "$mark" != alone ] || finish_pending
    echo "=== leg $leg: the steps of cmake --workflow --preset $leg"
    log=build/logs/$leg.log
    : >"$log"
    start=$SECONDS status=0 test_preset=
    if ! steps=$(workflow_steps "$leg" 2>&1); then
        echo "$steps" | tee -a "$log"
        status=1 steps=
    fi
    while [ "$status" -eq 0 ] && read -r type name; do
        if [ "$type" = test ]; then
            test_preset=$name
            continue
        fi
        run_step "$type" "$name" </dev/null 2>&1 | tee -a "$log"
        status=${PIPESTATUS[0]}
        [ "$status" -eq 0 ] || break
    done <<<"$steps"
    build=$((SECONDS - start))
    if [ "$status" -eq 0 ] && [ -z "$test_preset" ]; then
        echo "the workflow runs no tests" | tee -a "$log"
        status=1
    fi
    if [ "$status" -ne 0 ]; then
        finish_pending
        record "$leg" "$status" "$build" 0
        echo "=== ${report[-1]}"
        continue
    fi
    finish_pending
    pending=$leg pending_start=$SECONDS pending_build=$build
    (
        # CTest is ended with this shell when the run is interrupted.
        ctest --preset "$test_preset" </dev/null >"$log.tests" 2>&1 &
        trap 'kill $! 2>/dev/null' TERM
        wait $!
        status=$?
        echo $((SECONDS - pending_start)) >"$log.seconds"
        exit $status
    ) &
    pending_pid=$!
    [ "$mark" != alone ] || finish_pending
done
finish_pending

echo
printf '%s\n' "${report[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
