#!/usr/bin/env python3
"""Times the cadenzo element in a GStreamer pipeline against the cadenzo
command's one-job run on the same decoded frames.

Makes telecined 720x480 and 1920x1080 Y4M clips (FFmpeg's telecine filter on
its generated testsrc2 source, 3:2 top field first, 4:2:0), then runs, on
each clip, alternating, several rounds of

  cadenzo --jobs 1 CLIP /dev/null                                   (the command)
  gst-launch-1.0 filesrc location=CLIP ! y4mdec ! cadenzo ! fakesink (the element)
  gst-launch-1.0 filesrc location=CLIP ! y4mdec ! fakesink           (the pipeline's reading alone)
  gst-launch-1.0 filesrc location=CLIP ! y4mdec ! ivtc ! fakesink    (GStreamer's ivtc, beside)

and prints each one's throughput (input frames per second of the whole run;
the best round and the median) and the element's against the command's.
The element's plug-in is taken from the command's build folder.

  scripts/bench_element.py [--cadenzo build/native/cadenzo] [--rounds 5] [--frames 600] [--workdir DIR]

The machine's load average is printed before and after: other work on the
machine lowers every throughput, and the ratios less.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time


def make_clip(path, size, frames):
    if os.path.exists(path):
        return
    tmp = path + ".part"
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=size={size}:rate=24000/1001",
                    "-vf", "telecine=first_field=top:pattern=23", "-frames:v", str(frames), "-pix_fmt", "yuv420p",
                    "-f", "yuv4mpegpipe", "-strict", "-1", tmp], check=True)
    # A plain header, which GStreamer's y4mdec reads as well as the command.
    with open(tmp, "rb") as f, open(path, "wb") as out:
        header = f.readline().split()
        out.write(b" ".join(t for t in header if not t.startswith(b"X")) + b"\n")
        shutil.copyfileobj(f, out, 1 << 24)
    os.remove(tmp)


def timed(command, env):
    start = time.perf_counter()
    subprocess.run(command, check=True, env=env, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--cadenzo", default=os.path.join(here, "..", "build", "native", "cadenzo"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--frames", type=int, default=600)
    parser.add_argument("--workdir", default=os.path.join(here, "..", "build", "bench-element"))
    args = parser.parse_args()
    for tool in ("ffmpeg", "gst-launch-1.0"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not installed")
    cadenzo = os.path.abspath(args.cadenzo)
    env = dict(os.environ, GST_PLUGIN_PATH=os.path.join(os.path.dirname(cadenzo), "gstreamer"),
               CADENZO_COMMAND=cadenzo)
    os.makedirs(args.workdir, exist_ok=True)
    print(f"load average before: {os.getloadavg()[0]:.1f}")
    for size, frames in (("720x480", args.frames), ("1920x1080", args.frames // 2)):
        clip = os.path.join(args.workdir, f"telecined_{size}_{frames}.y4m")
        make_clip(clip, size, frames)
        gst = ["gst-launch-1.0", "-q", "filesrc", f"location={clip}", "!", "y4mdec", "!"]
        runs = {
            "cadenzo --jobs 1": [cadenzo, "-q", "--jobs", "1", clip, "/dev/null"],
            "element": gst + ["cadenzo", "!", "fakesink"],
            "y4mdec alone": gst + ["fakesink"],
            "ivtc": gst + ["ivtc", "!", "fakesink"],
        }
        seconds = {name: [] for name in runs}
        for _ in range(args.rounds):
            for name, command in runs.items():
                seconds[name].append(timed(command, env))
        print(f"\n{size}, {frames} frames\n")
        print("| run | best fps | median fps |")
        print("|---|---|---|")
        for name in runs:
            print(f"| {name} | {frames / min(seconds[name]):.0f} | {frames / statistics.median(seconds[name]):.0f} |")
        best = min(seconds["element"]) / min(seconds["cadenzo --jobs 1"])
        median = statistics.median(seconds["element"]) / statistics.median(seconds["cadenzo --jobs 1"])
        print(f"\nelement time / command time: {best:.2f} (best rounds), {median:.2f} (medians)")
    print(f"\nload average after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
