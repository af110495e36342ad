#!/bin/sh
# Makes the small media files the media tests read and the media fuzz target
# starts from (both kept in the tree: run this again only to change them).
# Film of 20 frames at 24000/1001 with soft pulldown: H.264 from x264
# --pulldown 32 and MPEG-2 from mpeg2enc -p, each with sound in the
# containers the command reads (a SubRip subtitle in the .mkv); the film
# hard-telecined, as MPEG-2 in a transport stream and FFV1 in .nut.
# Needs ffmpeg, x264 and mpeg2enc (mjpegtools).
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
q="-v error -y -bitexact"

ffmpeg $q -f lavfi -i "testsrc2=size=96x64:rate=24000/1001" -frames:v 20 -pix_fmt yuv420p "$work/film.y4m"
# The sound as long as the film: 20 frames at 24000/1001.
sound="sine=frequency=440:duration=0.834167:sample_rate=48000"

x264 --quiet --no-progress --pulldown 32 --crf 24 --preset fast --keyint 10 -o "$work/soft.264" "$work/film.y4m"
x264 --quiet --no-progress --pulldown 32 --crf 24 --preset fast --keyint 10 -o "$work/soft_h264.mkv" "$work/film.y4m"
printf '1\n00:00:00,100 --> 00:00:00,600\nfilm\n' > "$work/subtitles.srt"
for container in mp4 ts; do
  ffmpeg $q -i "$work/soft_h264.mkv" -f lavfi -i "$sound" -map 0:v -map 1:a -c:v copy -c:a aac -b:a 32k \
    "h264_pulldown.$container"
done
# In Matroska with a SubRip subtitle too.
ffmpeg $q -i "$work/soft_h264.mkv" -f lavfi -i "$sound" -i "$work/subtitles.srt" -map 0:v -map 1:a -map 2:s \
  -c:v copy -c:a aac -b:a 32k -c:s srt h264_pulldown.mkv

mpeg2enc -v 0 -f 8 -p -a 1 -q 8 -o "$work/soft.m2v" < "$work/film.y4m" 2>/dev/null
for container in vob ts mkv mp4; do
  ffmpeg $q -fflags +genpts -i "$work/soft.m2v" -f lavfi -i "$sound" -map 0:v -map 1:a -c:v copy -c:a ac3 -b:a 64k \
    "mpeg2_pulldown.$container"
done

# Hard telecine: the film's frames laid out 3:2 as 25 interlaced frames at
# 30000/1001.
ffmpeg $q -i "$work/film.y4m" -vf "telecine=first_field=top:pattern=23" -f yuv4mpegpipe "$work/hard.y4m"
ffmpeg $q -i "$work/hard.y4m" -f lavfi -i "$sound" -map 0:v -map 1:a \
  -c:v mpeg2video -q:v 4 -flags +ilme+ildct -top 1 -c:a mp2 -b:a 64k mpeg2_hard.ts
ffmpeg $q -i "$work/hard.y4m" -c:v ffv1 -level 3 ffv1_hard.nut
ls -l
