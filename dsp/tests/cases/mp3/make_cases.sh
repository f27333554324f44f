#!/bin/sh
# Remakes the MP3 conformance cases: a short stream from lame, and as its expected output a stretch
# of what mpg123 decodes (without gapless trimming, so that frame n starts at sample 1152 n).
# lame picks a lower (MPEG-2) rate for low bit rates unless told the rate.
# Each case is NAME.mp3, NAME.pcm (raw samples) and NAME.txt (format, channels, offset, limits).
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=1024
make_case() {
    name=$1 rate=$2 channels=$3 seconds=$4 signal=$5 offset=$6
    shift 6
    sox -n -r "$rate" -c 2 "$work/$name.wav" synth "$seconds" $signal
    lame --quiet "$@" "$work/$name.wav" "$name.mp3"
    mpg123 -q --no-gapless -e f32 -s "$name.mp3" >"$work/$name.f32"
    width=$((4 * channels))
    tail -c +$((offset * width + 1)) "$work/$name.f32" | head -c $((frames * width)) >"$name.pcm"
    cat >"$name.txt" <<CASE
format f32
channels $channels
offset $offset
rms 8.8e-6
max 6.1e-5
CASE
}
make_case mono_32k_32 32000 1 0.3 "sine 300-3000 pinknoise gain -6" 2000 -b 32 -m m --resample 32
make_case joint_44k_128_clicks 44100 2 0.25 "square 20 0 0 3 whitenoise gain -10" 3000 -b 128 -m j --resample 44.1
make_case dual_48k_64_crc_id3 48000 2 0.3 "sine 440 sine 660 gain -8" 4000 -b 64 -m d -p --add-id3v2 --tt Case --resample 48
make_case vbr_44k_v5_xing 44100 2 0.3 "pinknoise sine 100-8000 gain -8" 5000 -V 5 --resample 44.1
