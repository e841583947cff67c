#!/usr/bin/env bash
# CPU of a running delay against the sound server doing the same job itself:
#   cpu_compare.sh VELMORA_BINARY        (inside with-session.sh audio; `make cpu-compare`)
# With noise playing into the input sink, measures in one run:
#   1. the server alone (player and silent streams only): its base figure;
#   2. the program in DELAY on the filler's 7 s: the program's CPU, plus what
#      it adds to the server over its base figure;
#   3. PulseAudio's own module-loopback with latency_msec=7000 on the same sinks:
#      what it adds to the server;
#   4. the same loopback at the program's own live latency (LIVE_LATENCY_MSEC,
#      default 250): what a path that short costs inside the server;
#   5. the server's own clients doing the same job from outside it, parec piped
#      into pacat at that latency: what they use, plus what they add to the server.
# Figures are percent of one core over SECONDS (default 30) each.
set -euo pipefail

program=${1:?usage: cpu_compare.sh VELMORA_BINARY}
seconds=${SECONDS_PER_FIGURE:-30}
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-cpu.XXXXXX")
children=()
cleanup() {
    for pid in "${children[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    [ -n "${KEEP_CPU_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

ticks() {
    # utime + stime of every process given, in clock ticks.
    local total=0 pid fields
    for pid in "$@"; do
        fields=$(sed 's/^.*) //' "/proc/$pid/stat")
        set -- $fields
        total=$((total + ${12} + ${13}))
    done
    echo "$total"
}

percent() {
    awk -v d="$1" -v hz="$(getconf CLK_TCK)" -v s="$seconds" 'BEGIN { printf "%.1f", 100 * d / hz / s }'
}

# Percent of one core that the server and (when given) the program used over
# the next $seconds: sets server_cpu and program_cpu.
measure() {
    local program_pid=${1:-} server_before program_before=0 program_after=0
    server_before=$(ticks $server_pids)
    [ -n "$program_pid" ] && program_before=$(ticks "$program_pid")
    sleep "$seconds"
    server_cpu=$(percent $(($(ticks $server_pids) - server_before)))
    [ -n "$program_pid" ] && program_after=$(ticks "$program_pid")
    program_cpu=$(percent $((program_after - program_before)))
}

# The server's figure with its own loopback at latency_msec=$1 on the test
# sinks: sets server_cpu.
measure_loopback() {
    local module
    module=$(pactl load-module module-loopback source=velmora_in.monitor sink=velmora_out \
        latency_msec="$1")
    sleep 10
    echo "module-loopback latency_msec=$1: measuring ${seconds} s..."
    measure
    pactl unload-module "$module"
    sleep 2
}

server_pids=$("$VELMORA_SOUND_SERVER_CONTROL" pids)
sox -q -n -r 44100 -c 2 -b 16 "$work/noise.wav" synth $((seconds * 4 + 60)) whitenoise vol 0.1
paplay --device=velmora_in "$work/noise.wav" &
children+=($!)
sleep 2

echo "Sound server ($VELMORA_SOUND_SERVER) alone: measuring ${seconds} s..."
measure
server_base_first=$server_cpu

# The program on the test sinks with its shipped 7 s filler, in DELAY.
mkdir -p "$XDG_CONFIG_HOME/velmora"
cat >"$XDG_CONFIG_HOME/velmora/settings.ini" <<INI
[Settings]
input_device=Monitor of velmora_in
output_device=velmora_out
filler_file=$(dirname "$program")/7_second_filler.mp3
input_mode=device
audit_trail_folder=$work/audit
INI
"$program" >"$work/velmora.log" 2>&1 &
velmora=$!
children+=($velmora)
window=
for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "cpu_compare: no window \"Velmora\"" >&2; exit 1; }
sleep 3
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + 50)) click 1
# The fade and the 7 s filler, then the delay runs steadily.
sleep 10
echo "Program in DELAY: measuring ${seconds} s..."
measure "$velmora"
server_with_program=$server_cpu
program_in_delay=$program_cpu
kill "$velmora"
wait "$velmora" 2>/dev/null || true
sleep 2

measure_loopback 7000
server_with_loopback=$server_cpu
live_msec=${LIVE_LATENCY_MSEC:-250}
measure_loopback "$live_msec"
server_with_short_loopback=$server_cpu

format=(--format=float32le --channels=2 --rate=44100)
parec -d velmora_in.monitor --latency-msec=$((live_msec / 3)) "${format[@]}" |
    pacat -d velmora_out --latency-msec=$((live_msec * 2 / 3)) "${format[@]}" &
children+=($!)
sleep 5
pipe_pids="$(pgrep -x -P $$ parec) $(pgrep -x -P $$ pacat)"
pipe_before=$(ticks $pipe_pids)
echo "parec | pacat: measuring ${seconds} s..."
measure
server_with_pipe=$server_cpu
pipe_cpu=$(percent $(($(ticks $pipe_pids) - pipe_before)))
kill $pipe_pids 2>/dev/null || true
sleep 2

# The server's own figure drifts by a point or so over a run: it is measured
# again at the end, and what each figure adds is counted from the mean.
echo "Sound server alone again: measuring ${seconds} s..."
measure
server_base=$(awk -v a="$server_base_first" -v b="$server_cpu" 'BEGIN { printf "%.2f", (a + b) / 2 }')
server_base_range="$server_base_first-$server_cpu"

awk -v base="$server_base" -v prog="$program_in_delay" -v srv="$server_with_program" \
    -v loop="$server_with_loopback" -v short="$server_with_short_loopback" \
    -v live="$live_msec" -v pipe="$pipe_cpu" -v pipe_srv="$server_with_pipe" \
    -v range="$server_base_range" 'BEGIN {
    added = srv - base; loop_added = loop - base; short_added = short - base
    pipe_added = pipe_srv - base
    printf "server alone:                   %5.1f %% (%s %%)\n", base, range
    printf "program in DELAY (process):     %5.1f %%\n", prog
    printf "  added to the server:          %5.1f %%\n", added
    printf "  total:                        %5.1f %%\n", prog + added
    printf "module-loopback (added to server): %5.1f %%\n", loop_added
    printf "module-loopback at %d ms (added to server): %5.1f %%\n", live, short_added
    printf "parec | pacat (processes):      %5.1f %%\n", pipe
    printf "  added to the server:          %5.1f %%\n", pipe_added
    printf "  total:                        %5.1f %%\n", pipe + pipe_added
}'
