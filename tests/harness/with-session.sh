#!/usr/bin/env bash
# Runs one test command in a private session:
#   with-session.sh none|x11|audio COMMAND [ARGS...]
# none:  a fresh HOME and XDG folders only.
# x11:   plus a private Xvfb server (DISPLAY).
# audio: plus a private PulseAudio server with two null sinks,
#        "velmora_in" (its monitor is the program's input) and "velmora_out".
# Everything started here is stopped again when the command ends.
set -u
mode=$1
shift

session_dir=$(mktemp -d "${TMPDIR:-/tmp}/velmora-test.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
    rm -rf "$session_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export HOME=$session_dir/home
export XDG_CONFIG_HOME=$HOME/.config
export XDG_STATE_HOME=$HOME/.local/state
export XDG_DATA_HOME=$HOME/.local/share
export XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$session_dir/runtime
mkdir -p "$HOME/Desktop" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY PULSE_SERVER PULSE_SINK PULSE_SOURCE

start_xvfb() {
    local fd_file=$session_dir/display
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fd_file" >"$session_dir/xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 1 100); do
        if [ -s "$fd_file" ]; then
            export DISPLAY=":$(head -n1 "$fd_file")"
            return 0
        fi
        sleep 0.05
    done
    echo "with-session: Xvfb did not start" >&2
    cat "$session_dir/xvfb.log" >&2
    exit 1
}

start_pulse() {
    local config=$session_dir/pulse.pa
    local socket=$session_dir/pulse.socket
    cat >"$config" <<PA
load-module module-native-protocol-unix socket=$socket auth-anonymous=1
load-module module-null-sink sink_name=velmora_in rate=44100 channels=2
load-module module-null-sink sink_name=velmora_out rate=44100 channels=2
set-default-sink velmora_out
set-default-source velmora_in.monitor
PA
    export PULSE_SERVER=unix:$socket
    export PULSE_RUNTIME_PATH=$session_dir/pulse-runtime
    mkdir -p "$PULSE_RUNTIME_PATH"
    pulseaudio -n -F "$config" --daemonize=no --exit-idle-time=-1 --disallow-exit \
        --use-pid-file=no --system=no >"$session_dir/pulse.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 1 100); do
        if pactl info >/dev/null 2>&1; then
            # Idle null sinks deliver their first second late: keep one silent
            # stream playing on each so measurements start on time.
            pacat --latency-msec=10 --device=velmora_in </dev/zero >/dev/null 2>&1 &
            pids+=($!)
            pacat --latency-msec=10 --device=velmora_out </dev/zero >/dev/null 2>&1 &
            pids+=($!)
            export PULSE_SINK=velmora_out
            export PULSE_SOURCE=velmora_in.monitor
            return 0
        fi
        sleep 0.05
    done
    echo "with-session: PulseAudio did not start" >&2
    cat "$session_dir/pulse.log" >&2
    exit 1
}

case "$mode" in
    none) ;;
    x11) start_xvfb ;;
    audio) start_xvfb; start_pulse ;;
    *) echo "with-session: unknown mode '$mode'" >&2; exit 2 ;;
esac

"$@"
status=$?
exit $status
