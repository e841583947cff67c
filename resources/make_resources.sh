#!/usr/bin/env bash
# Makes the two files that ship beside the program:
#   7_second_filler.mp3  the default filler, a 7-second jingle (its length sets the default delay)
#   logo.png             the splash and about-box logo
# Both are committed; run this only to remake them. Needs sox, ffmpeg and ImageMagick.
#   resources/make_resources.sh [output folder]   (default: the folder of this script)
set -euo pipefail

out_dir=${1:-$(cd "$(dirname "$0")" && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rate=44100
# -R: repeatable mode, so the plucked notes come out the same on every run.
sx() { sox -R -q "$@"; }

# One plucked note: name, start second, length, gain.
note() {
    local name=$1 start=$2 length=$3 gain=$4
    sx -n -r $rate -c 2 "$work/note_${name}_${start}.wav" synth "$length" pluck "$name" \
        fade q 0.005 "$length" 0.4 gain "$gain" pad "$start"
    echo "$work/note_${name}_${start}.wav"
}

# A rising C-major arpeggio, an answering phrase, and a closing chord.
parts=()
parts+=("$(note C5 0.00 1.2 -6)")
parts+=("$(note E5 0.35 1.2 -6)")
parts+=("$(note G5 0.70 1.2 -6)")
parts+=("$(note C6 1.05 1.6 -7)")
parts+=("$(note A5 2.10 1.2 -7)")
parts+=("$(note G5 2.45 1.2 -7)")
parts+=("$(note E5 2.80 1.2 -7)")
parts+=("$(note D5 3.15 1.4 -7)")
parts+=("$(note C5 4.00 3.0 -6)")
parts+=("$(note E5 4.00 3.0 -8)")
parts+=("$(note G5 4.00 3.0 -8)")
parts+=("$(note C6 4.05 2.95 -9)")

# A soft sustained pad under the whole jingle.
sx -n -r $rate -c 2 "$work/pad.wav" synth 7 sine C4 sine G4 sine E4 \
    fade h 0.8 7 2.5 gain -24

sx -m "$work/pad.wav" "${parts[@]}" "$work/mix.wav" \
    trim 0 7 fade t 0 7 1.5 norm -3
ffmpeg -hide_banner -loglevel error -y -i "$work/mix.wav" \
    -codec:a libmp3lame -b:a 96k -ar $rate -ac 2 -map_metadata -1 -write_xing 1 \
    "$out_dir/7_second_filler.mp3"

# The logo: the word Velmora under a small level-meter mark, on a dark card
# (opaque: the splash screen shows no transparency).
convert -size 480x240 xc:'#1f2a36' \
    -fill '#198754' -draw 'rectangle 174,40 190,96' \
    -fill '#198754' -draw 'rectangle 198,28 214,96' \
    -fill '#ffc107' -draw 'rectangle 222,48 238,96' \
    -fill '#dc3545' -draw 'rectangle 246,20 262,96' \
    -fill '#198754' -draw 'rectangle 270,56 286,96' \
    -fill '#198754' -draw 'rectangle 294,44 310,96' \
    -font DejaVu-Sans-Bold -pointsize 72 -fill white \
    -gravity south -annotate +0+36 'Velmora' \
    -strip -define png:compression-level=9 "$out_dir/logo.png"

echo "made $out_dir/7_second_filler.mp3 and $out_dir/logo.png"
