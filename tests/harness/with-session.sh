#!/usr/bin/env bash
# Runs one test command in a private session:
#   with-session.sh none|x11|audio|audio-pipewire|audio-pipewire-stock COMMAND [ARGS...]
# none:  a fresh HOME and XDG folders only.
# x11:   plus a private Xvfb server (DISPLAY).
# audio: plus a private session bus and a private PulseAudio server with two
#        null sinks, "velmora_in" (its monitor is the program's input) and
#        "velmora_out"; tests/harness/sound-server.sh kills or restarts it.
# audio-pipewire: the same with a private PipeWire (pipewire, wireplumber and
#        pipewire-pulse), as a desktop runs it: the same PulseAudio protocol,
#        a graph at 48 kHz, in periods of at least 1024 frames.
# audio-pipewire-stock: the same PipeWire with its stock periods (down to 256
#        frames as soon as a client asks for a short latency).
# Everything started here is stopped again when the command ends.
set -u
mode=$1
shift

harness_dir=$(cd "$(dirname "$0")" && pwd)
session_dir=$(mktemp -d "${TMPDIR:-/tmp}/velmora-test.XXXXXX")
pids=()
stop_sound_server=0
cleanup() {
    if [ "$stop_sound_server" = 1 ]; then
        "$VELMORA_SOUND_SERVER_CONTROL" kill
    fi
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
unset DISPLAY PULSE_SERVER PULSE_SINK PULSE_SOURCE DBUS_SESSION_BUS_ADDRESS
# Programs stay off the accessibility bus unless a test reads them through it.
export NO_AT_BRIDGE=1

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

# A private session bus: PipeWire and the accessibility bus that the tests
# read the window's texts through need one, and the machine's own must not be used.
start_session_bus() {
    local bus=$XDG_RUNTIME_DIR/bus
    dbus-daemon --session --nofork --address="unix:path=$bus" >"$session_dir/dbus.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 1 100); do
        if [ -S "$bus" ]; then
            export DBUS_SESSION_BUS_ADDRESS=unix:path=$bus
            return 0
        fi
        sleep 0.05
    done
    echo "with-session: the session bus did not start" >&2
    cat "$session_dir/dbus.log" >&2
    exit 1
}

start_sound_server() {
    export VELMORA_SOUND_SERVER=$1
    export VELMORA_SESSION_DIR=$session_dir
    export VELMORA_SOUND_SERVER_CONTROL=$harness_dir/sound-server.sh
    export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
    export PULSE_RUNTIME_PATH=$XDG_RUNTIME_DIR/pulse
    stop_sound_server=1
    "$VELMORA_SOUND_SERVER_CONTROL" start || exit 1
    export PULSE_SINK=velmora_out
    export PULSE_SOURCE=velmora_in.monitor
}

case "$mode" in
    none) ;;
    x11) start_xvfb ;;
    audio) start_xvfb; start_session_bus; start_sound_server pulseaudio ;;
    audio-pipewire) start_xvfb; start_session_bus; start_sound_server pipewire ;;
    audio-pipewire-stock)
        export VELMORA_PIPEWIRE_GRAPH=stock
        start_xvfb; start_session_bus; start_sound_server pipewire ;;
    *) echo "with-session: unknown mode '$mode'" >&2; exit 2 ;;
esac

"$@"
status=$?
exit $status
