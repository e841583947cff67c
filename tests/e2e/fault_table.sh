#!/usr/bin/env bash
# The freeze and load scenarios, RUNS times per configuration, as a table:
#   fault_table.sh BUILD_DIR        (`make fault-table`)
# Each configuration is one sound server (SERVERS, the with-session.sh kinds)
# and one fault: a freeze of the program in DELAY of each of FREEZES_MS, and a
# full cycle with twice as many busy processes as cores. A run is within when
# its scenario passed: the delay from 2 s after the fault, and the live lag
# after the DUMP against the one before, each within 2 ms.
# Columns: runs within / runs, and the worst of the runs, in ms, of the delay
# off the expected one and of the live lag after the DUMP off the one before.
# The figures see whatever else the machine is running.
set -euo pipefail

build=${1:?usage: fault_table.sh BUILD_DIR}
runs=${RUNS:-10}
servers=${SERVERS:-audio audio-pipewire audio-pipewire-stock}
freezes=${FREEZES_MS:-50 150 400 2000}
here=$(cd "$(dirname "$0")" && pwd)
session="$here/../harness/with-session.sh"
binary="$build/bin/e2e_fault_tests"
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-faults.XXXXXX")
# The logs of the runs that were not within are kept, for what went wrong.
failed=$(mktemp -d "${TMPDIR:-/tmp}/velmora-faults-failed.XXXXXX")
trap '[ -n "${KEEP_FAULT_WORK:-}" ] || rm -rf "$work"' EXIT

# The largest magnitude of the figures given, one per line.
worst() {
    awk 'BEGIN { w = "-" } { v = ($1 < 0 ? -$1 : $1); if (w == "-" || v > w) w = v }
         END { if (w == "-") print "-"; else printf "%.2f", w }'
}

# One configuration: server, label, gtest filter, and environment for the test.
run_configuration() {
    local server=$1 label=$2 filter=$3 freeze=$4 within=0 i log
    local delays="$work/delays" lives="$work/lives"
    : >"$delays"
    : >"$lives"
    for ((i = 1; i <= runs; i++)); do
        log="$work/$server-${label//[ ,]/_}-$i.log"
        if VELMORA_FREEZE_MS=$freeze "$session" "$server" "$binary" --gtest_filter="$filter" \
            >"$log" 2>&1; then
            within=$((within + 1))
        else
            cp "$log" "$failed/"
        fi
        # "delay from N s after the freeze" or "delay under load", against the expected:
        # N is the test's own, so the table follows it.
        awk '/\[ measured \] expected delay/ { e = $(NF - 1) }
             /\[ measured \] delay (from [0-9.]+ s after the freeze|under load)/ { d = $(NF - 1) }
             END { if (d != "" && e != "") print d - e }' "$log" >>"$delays"
        awk '/\[ measured \] live lag after the DUMP/ { print $(NF - 1) }' "$log" >>"$lives"
    done
    printf '%-22s %-14s %6s %12s %12s\n' "$server" "$label" "$within/$runs" \
        "$(worst <"$delays")" "$(worst <"$lives")"
}

printf '%-22s %-14s %6s %12s %12s\n' server fault within "delay off" "live off"
for server in $servers; do
    for freeze in $freezes; do
        run_configuration "$server" "freeze ${freeze} ms" \
            DelayUnderFaults.FreezeOfTheProgramInDelay "$freeze"
    done
    run_configuration "$server" "cycle, load" DelayUnderFaults.FullCycleWithEveryCoreBusy 400
done
[ -z "${KEEP_FAULT_WORK:-}" ] || echo "Logs of every run: $work"
if [ -n "$(ls -A "$failed")" ]; then
    echo "Logs of the runs not within: $failed"
else
    rmdir "$failed"
fi
