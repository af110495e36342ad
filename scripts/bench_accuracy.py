#!/usr/bin/env python3
"""Accuracy benchmark: how many film frames each inverse telecine brings back.

Real content: the photographs of Debian's mate-backgrounds package (nature),
moved as a camera would (still holds, slow creeps, pans, fast pans, zooms,
hand-held jitter and tremor) by FFmpeg's zoompan at 24000/1001 frames a second,
with temporal sensor-like noise. Each 24p "camera sequence" is telecined 3:2
here, field by field, so that the film frame behind every field is known:
every phase of the cycle, top and bottom field first, two shots a clip with
an edit between them (a cut where the phase changes), lossless and coded as
interlaced x264. Beside them: the same shots without noise (clean pulldown),
1080i film coded as interlaced MPEG-2 at 25 Mb/s, headers that lie (a
bottom-field-first film whose header says Ip; 1080i H.264 MBAFF decoded by
FFmpeg, whose header says Ib), interlaced x264 in Matroska read as it is
(its first picture flagged bottom field first, every later one top first),
and non-film clips: true interlaced video (a
60-fields-a-second camera), 30p progressive video, and a mix (film, 30p, film).

Every output frame of every system is named by its two fields: each field of
the input has a known source (a film frame, a 30p frame, a 60p moment), so a
field copied whole is found by its hash. A film frame is

  recovered bit for bit  when an output frame is woven from its two fields
                         (for lossless clips: the original frame bit for bit;
                         for coded clips: the two decoded fields of that frame);
  recovered (floor)      when an output frame is that, or its luma PSNR against
                         the original frame is at least the floor: 45 dB, or
                         1 dB below the best weave of the decoded fields where
                         that is lower (coded clips);
  missing                when no output frame is it.

Of the film frames whose two fields are both in the clip (the recoverable
ones). An output frame that is a film frame already given is doubled; one that
is none (fields of two frames, or rebuilt, below the floor) is combed, but for
a picture with one field in the clip (its other before the first frame or past
a cut) rebuilt from that field at 35 dB or more, which counts as neither. On
non-film clips: how many output frames are an input frame as it came
(intact) and how many are woven from two ("combed"; for interlaced video,
"rewoven").

Systems: the cadenzo command at 24 frames a second (with --cadence filter and
--cadence track when it has them), `fieldmatch=order=O,decimate` and `pullup`
(FFmpeg, -fps_mode passthrough so that FFmpeg itself neither doubles nor drops
frames), and with --systems element,ivtc the cadenzo element and GStreamer's
ivtc in `filesrc ! y4mdec ! ... ! y4menc` pipelines (the element's plug-in
from the command's build folder; ivtc has no settings, so no order is told). Clips with a true header tell FFmpeg's filters the true order; on
those whose header lies every system runs as a new user would.

  scripts/bench_accuracy.py [--cadenzo build/native/cadenzo] [--workdir DIR]
                            [--jobs N] [--only GROUP,...] [--details]

The clips are made once and kept in DIR (build/bench-accuracy by default,
a few GB). Needs ffmpeg (with libx264) and mate-backgrounds:
apt-get install ffmpeg mate-backgrounds.
"""

import argparse
import concurrent.futures
import os
import shutil
import sys
import time

from accuracy.clip_set import GROUPS, make_clips
from accuracy.clips import ClipMaker
from accuracy.hybrid import run_hybrid
from accuracy.report import print_tables
from accuracy.shots import PHOTO_DIR
from accuracy.systems import cadenzo_modes, run_system


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--cadenzo", default=os.path.join(here, "..", "build", "native", "cadenzo"))
    parser.add_argument("--workdir", default=os.path.join(here, "..", "build", "bench-accuracy"))
    parser.add_argument("--jobs", type=int, default=max(1, min(8, os.cpu_count() or 1)))
    parser.add_argument("--only", default=",".join(list(GROUPS) + ["hybrid"]),
                        help=f"groups: {', '.join(GROUPS)}, hybrid")
    parser.add_argument("--systems", help="comma-separated: cadenzo, fieldmatch, pullup, element, ivtc "
                                          "(default: the first three)")
    parser.add_argument("--details", action="store_true", help="a row per clip, with the missing frames")
    parser.add_argument("--cadenzo-args", default="", help="more options for every cadenzo run (e.g. '--threshold 64')")
    args = parser.parse_args()
    for tool in ("ffmpeg",):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not installed (apt-get install ffmpeg)")
    if not os.path.isdir(PHOTO_DIR):
        sys.exit(f"no photographs in {PHOTO_DIR} (apt-get install mate-backgrounds)")
    cadenzo = os.path.abspath(args.cadenzo)
    if not os.access(cadenzo, os.X_OK):
        sys.exit(f"no cadenzo command at {cadenzo} (build it, or give --cadenzo)")
    groups = set(args.only.split(","))
    hybrid = "hybrid" in groups
    groups.discard("hybrid")

    start = time.perf_counter()
    maker = ClipMaker(os.path.abspath(args.workdir))
    clips = make_clips(maker, groups, args.jobs)
    print(f"{len(clips)} clips ready in {time.perf_counter() - start:.0f} s ({maker.workdir})", flush=True)

    modes = cadenzo_modes(cadenzo)
    wanted = set(args.systems.split(",")) if args.systems else {"cadenzo", "fieldmatch", "pullup"}
    systems = []
    if "cadenzo" in wanted:
        systems += [name for name, _ in modes]
    if "fieldmatch" in wanted:
        systems.append("fieldmatch+decimate")
    if "pullup" in wanted:
        systems.append("pullup")
    if "element" in wanted:
        systems.append("cadenzo element (GStreamer)")
    if "ivtc" in wanted:
        systems.append("ivtc (GStreamer)")
    if wanted & {"element", "ivtc"} and shutil.which("gst-launch-1.0") is None:
        sys.exit("gst-launch-1.0 is not installed (apt-get install gstreamer1.0-tools gstreamer1.0-plugins-bad)")
    mode_args = {name: margs + args.cadenzo_args.split() for name, margs in modes}
    runs = [(s, c) for c in clips for s in systems]
    if "cadenzo" in wanted:
        # A group's own systems, on its clips only.
        for group in sorted(groups):
            for name, margs in GROUPS[group].extra:
                systems.append(name)
                mode_args[name] = margs + args.cadenzo_args.split()
                runs += [(name, c) for c in clips if c.group == group]
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(run_system, s, c, cadenzo, mode_args.get(s, []),
                               GROUPS[c.group].psnr): (s, c)
                   for s, c in runs}
        for future in concurrent.futures.as_completed(futures):
            results[futures[future]] = future.result()
    if groups:
        print_tables(results, systems, groups, args.details)
    if hybrid:
        run_hybrid(maker, cadenzo)
    print(f"\n{time.perf_counter() - start:.0f} s in all")


if __name__ == "__main__":
    main()
