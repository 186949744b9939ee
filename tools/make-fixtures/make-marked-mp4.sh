#!/usr/bin/env bash
# Makes an MP4 file to play, marked so that what a player shows and plays can be measured by content:
# - Pictures: 25 a second, progressive, each with its number (from 0) in a band across the middle of the
#   picture (rows HEIGHT/2-16 to HEIGHT/2+15, clear of the on-screen display's corners): 16 blocks of
#   width/16 pixels, block b white when bit b of the number is set, else mid grey (0x808080). Around the
#   band, a moving test picture without green, so that no white, grey or yellow stands outside the band
#   (the on-screen display's speed texts are yellow).
# - Sound: AAC-LC, 32000 Hz stereo, a steady 1 kHz tone of amplitude 0.25 (-12 dBFS) in both channels.
# PROFILE is baseline (an IDR picture every 25 pictures, no scene cut) or main; X264_PARAMS go to x264 as
# they are (cabac=0:bframes=2, for instance).
#
#   make-marked-mp4.sh OUT.mp4 WIDTHxHEIGHT PICTURES PROFILE [X264_PARAMS]
#
# Needs ffmpeg with libx264.
set -euo pipefail
if [ $# -lt 4 ]; then
  echo "usage: $0 OUT.mp4 WIDTHxHEIGHT PICTURES PROFILE [X264_PARAMS]" >&2
  exit 2
fi
out=$1 size=$2 pictures=$3 profile=$4 params=${5:-}
export LC_ALL=C
width=${size%x*}
height=${size#*x}
block=$((width / 16))
top=$((height / 2 - 16))
band="drawbox=x=0:y=$top:w=$width:h=32:color=0x808080:t=fill"
for bit in $(seq 0 15); do
  band="$band,drawbox=x=$((block * bit)):y=$top:w=$block:h=32:color=white:t=fill"
  band="$band:enable='mod(floor(n/pow(2\,$bit))\,2)'"
done
seconds=$(awk "BEGIN { print $pictures / 25 }")
tone="0.25*sin(2*PI*1000*t)"
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "testsrc2=size=$size:rate=25,colorchannelmixer=gg=0:bg=1,$band" \
  -f lavfi -i "aevalsrc='$tone|$tone':s=32000:d=$seconds" \
  -t "$seconds" -pix_fmt yuv420p \
  -c:v libx264 -profile:v "$profile" -preset veryfast -g 25 -keyint_min 25 -sc_threshold 0 -b:v 600k \
  ${params:+-x264-params "$params"} \
  -c:a aac -profile:a aac_low -b:a 96k -ac 2 -ar 32000 "$out"
