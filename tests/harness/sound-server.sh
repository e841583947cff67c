#!/usr/bin/env bash
# The private sound server of a test session (see with-session.sh):
#   sound-server.sh start      start it with the sinks "velmora_in" and
#                              "velmora_out" and wait until it answers
#   sound-server.sh add-sink NAME
#                              (re)create a test sink as the start does: one of
#                              those two, or a null sink of its own
#   sound-server.sh kill       kill it at once (SIGKILL), as a crash would
#   sound-server.sh realtime   raise its threads to real-time priority (chrt -f),
#                              as a desktop's sound server runs
#   sound-server.sh pids       print the process ids of its daemons
# VELMORA_SOUND_SERVER (pulseaudio or pipewire) chooses the server and
# VELMORA_PIPEWIRE_GRAPH (long, the default, or stock) PipeWire's periods;
# VELMORA_SESSION_DIR holds its files; with-session.sh sets both. Every process
# started here is listed in the session folder, so the session's clean-up stops
# a server that a test restarted too.
set -u

server=${VELMORA_SOUND_SERVER:?run inside tests/harness/with-session.sh audio}
session_dir=${VELMORA_SESSION_DIR:?run inside tests/harness/with-session.sh audio}
server_pids=$session_dir/sound-server.pids
helper_pids=$session_dir/sound-helpers.pids
# Real-time priority of the server threads when raised: above a normal desktop
# program, below the kernel's own threads.
RT_PRIORITY=20

fail() {
    echo "sound-server: $1" >&2
    for log in "$session_dir"/*.log; do
        [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}

wait_for() {
    local what=$1
    shift
    for _ in $(seq 1 200); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    fail "$what"
}

start_daemon() {
    local list=$1 log=$2
    shift 2
    "$@" >>"$session_dir/$log" 2>&1 &
    echo $! >>"$list"
}

start_pulseaudio() {
    local config=$session_dir/pulse.pa
    cat >"$config" <<PA
load-module module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse/native auth-anonymous=1
PA
    mkdir -p "$PULSE_RUNTIME_PATH"
    start_daemon "$server_pids" pulse.log \
        pulseaudio -n -F "$config" --daemonize=no --exit-idle-time=-1 --disallow-exit \
        --use-pid-file=no --system=no
    wait_for "PulseAudio did not start" pactl info
    # Each PulseAudio null sink keeps its own time and runs fast by the rounding
    # of every chunk it renders, so two of them drift apart by tens to hundreds
    # of ppm. Input and output share one clock here, as on one sound
    # card: both are channel pairs of a single four-channel null sink.
    pactl load-module module-null-sink sink_name=velmora_bus \
        sink_properties=device.description=velmora_bus rate=44100 channels=4 \
        channel_map=front-left,front-right,rear-left,rear-right >/dev/null ||
        fail "cannot create the null sink velmora_bus"
    add_sink velmora_in
    add_sink velmora_out
}

# The pair of the shared four-channel sink that a test sink plays into.
bus_channels() {
    case "$1" in
        velmora_in) echo front-left,front-right ;;
        velmora_out) echo rear-left,rear-right ;;
    esac
}

add_sink() {
    local sink=$1 channels
    channels=$(bus_channels "$sink")
    if [ "$server" = pulseaudio ] && [ -n "$channels" ]; then
        pactl load-module module-remap-sink sink_name="$sink" \
            sink_properties=device.description="$sink" master=velmora_bus rate=44100 channels=2 \
            master_channel_map="$channels" channel_map=front-left,front-right remix=no >/dev/null ||
            fail "cannot create the sink $sink"
    else
        pactl load-module module-null-sink sink_name="$sink" \
            sink_properties=device.description="$sink" rate=44100 channels=2 >/dev/null ||
            fail "cannot create the null sink $sink"
    fi
}

# WirePlumber looks for devices only where the test asks: never the
# machine's own sound cards, cameras or Bluetooth.
write_wireplumber_config() {
    local folder=$XDG_CONFIG_HOME/wireplumber
    mkdir -p "$folder/main.lua.d" "$folder/bluetooth.lua.d"
    cat >"$folder/main.lua.d/51-velmora-test.lua" <<'LUA'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
LUA
    echo 'bluez_monitor.enabled = false' >"$folder/bluetooth.lua.d/51-velmora-test.lua"
}

# The graph runs in periods of at least 1024 frames (21 ms), as on a desktop
# where the program is the client that asks for the shortest latency. The
# session's own 10 ms keep-alive streams and recorders would otherwise bring
# the period down to 256 frames, and on this kind of virtual machine, which
# stalls for 15 to 30 ms now and then even at real-time priority, the graph
# then misses periods on its own: a player recorded straight from its sink's
# monitor, with no program in between, had a period of silence every few
# seconds and moved by one period now and then.
# The stock graph is the one a desktop runs as soon as a browser, a softphone
# or a game asks for a short latency: the program has to hold its lag there too.
write_pipewire_config() {
    local folder=$XDG_CONFIG_HOME/pipewire/pipewire.conf.d
    mkdir -p "$folder"
    case "${VELMORA_PIPEWIRE_GRAPH:-long}" in
        long) ;;
        stock) return 0 ;;
        *) fail "unknown PipeWire graph '$VELMORA_PIPEWIRE_GRAPH'" ;;
    esac
    echo 'context.properties = { default.clock.min-quantum = 1024 }' \
        >"$folder/51-velmora-test.conf"
}

start_pipewire() {
    write_wireplumber_config
    write_pipewire_config
    rm -f "$XDG_RUNTIME_DIR/pipewire-0" "$XDG_RUNTIME_DIR/pipewire-0.lock" \
        "$XDG_RUNTIME_DIR/pulse/native" "$XDG_RUNTIME_DIR/pulse/pid"
    start_daemon "$server_pids" pipewire.log pipewire
    wait_for "PipeWire did not start" test -S "$XDG_RUNTIME_DIR/pipewire-0"
    start_daemon "$server_pids" wireplumber.log wireplumber
    start_daemon "$server_pids" pipewire-pulse.log pipewire-pulse
    wait_for "pipewire-pulse did not start" pactl info
    add_sink velmora_in
    add_sink velmora_out
    wait_for "the null sinks did not appear" pactl get-sink-volume velmora_out
}

start() {
    case "$server" in
        pulseaudio) start_pulseaudio ;;
        pipewire) start_pipewire ;;
        *) fail "unknown sound server '$server'" ;;
    esac
    pactl set-default-sink velmora_out
    pactl set-default-source velmora_in.monitor
    # Idle null sinks deliver their first second late: keep one silent stream
    # playing on each so measurements start on time.
    for sink in velmora_in velmora_out; do
        pacat --latency-msec=10 --device=$sink </dev/zero >>"$session_dir/keep-alive.log" 2>&1 &
        echo $! >>"$helper_pids"
    done
}

listed_pids() {
    cat "$@" 2>/dev/null
}

kill_server() {
    local pid
    for pid in $(listed_pids "$server_pids" "$helper_pids"); do
        kill -KILL "$pid" 2>/dev/null
    done
    rm -f "$server_pids" "$helper_pids"
}

realtime() {
    local pid
    for pid in $(listed_pids "$server_pids" "$helper_pids"); do
        chrt -f -a -p $RT_PRIORITY "$pid" || fail "cannot raise process $pid to real-time priority"
    done
}

case "${1:-}" in
    start) start ;;
    kill) kill_server ;;
    realtime) realtime ;;
    pids) listed_pids "$server_pids" ;;
    add-sink) add_sink "${2:?usage: sound-server.sh add-sink NAME}" ;;
    *) echo "usage: sound-server.sh start|kill|realtime|pids|add-sink NAME" >&2; exit 2 ;;
esac
