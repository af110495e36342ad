#!/usr/bin/env python3
"""Times the cadenzo command against FFmpeg's inverse telecine on the same clips.

Makes telecined 720x480 and 1920x1080 clips (FFmpeg's telecine filter on its
generated testsrc2 source), then runs `cadenzo CLIP /dev/null` and
`ffmpeg -i CLIP -vf fieldmatch,decimate -f yuv4mpegpipe /dev/null` on each,
alternating, several rounds, and prints both throughputs (input frames per
second, the best round) and their ratio. Then it shows the command's peak
memory on 1080p streams of two lengths, to show that it does not grow with
the length of the clip.

  scripts/bench_command.py [--cadenzo build/native/cadenzo] [--rounds 3]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SIZES = [(720, 480, 600), (1920, 1080, 300)]  # width, height, telecined frames


def run_measured(command, stdin=None):
    """Runs a command; returns (seconds, peak resident KiB, stderr text)."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({process.returncode}): {err.decode(errors='replace')}")
    return seconds, usage.ru_maxrss, err.decode(errors="replace")


def source_command(width, height, frames):
    """FFmpeg making a 3:2 telecined clip, top field first, as Y4M on stdout."""
    film_frames = frames * 4 // 5 + 2
    return ["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi",
            "-i", f"testsrc2=size={width}x{height}:rate=24000/1001",
            "-frames:v", str(film_frames), "-vf", "telecine=first_field=top:pattern=23",
            "-frames:v", str(frames), "-pix_fmt", "yuv420p", "-field_order", "tt",
            "-f", "yuv4mpegpipe", "-"]


def make_clip(path, width, height, frames):
    with open(path, "wb") as out:
        subprocess.run(source_command(width, height, frames), stdout=out, check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--cadenzo", default=os.path.join(here, "..", "build", "native", "cadenzo"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--workdir", help="where the clips go (default: a temporary folder, removed after)")
    args = parser.parse_args()
    cadenzo = os.path.abspath(args.cadenzo)
    if not os.access(cadenzo, os.X_OK):
        sys.exit(f"no cadenzo command at {cadenzo} (build it, or give --cadenzo)")
    if shutil.which("ffmpeg") is None:
        sys.exit("ffmpeg is not installed")

    workdir = args.workdir or tempfile.mkdtemp(prefix="cadenzo-bench-")
    os.makedirs(workdir, exist_ok=True)
    try:
        clips = []
        for width, height, frames in SIZES:
            path = os.path.join(workdir, f"telecined_{width}x{height}.y4m")
            print(f"making {path} ({frames} frames)", flush=True)
            make_clip(path, width, height, frames)
            clips.append((width, height, frames, path))

        print(f"\n{args.rounds} rounds, alternating; best round of each, input frames per second")
        best = {}
        for round_number in range(args.rounds):
            for width, height, frames, path in clips:
                runs = [("cadenzo", [cadenzo, path, "/dev/null"]),
                        ("ffmpeg", ["ffmpeg", "-v", "error", "-nostdin", "-i", path,
                                    "-vf", "fieldmatch=order=tff,decimate", "-f", "yuv4mpegpipe", "-y",
                                    "/dev/null"])]
                if round_number % 2 == 1:
                    runs.reverse()
                for name, command in runs:
                    seconds, _, err = run_measured(command)
                    key = (name, width, height)
                    best[key] = min(best.get(key, seconds), seconds)
                    if name == "cadenzo":
                        summary = re.search(r"(\d+) frames in, (\d+) out", err)
                        if summary and round_number == 0:
                            print(f"  cadenzo {width}x{height}: {summary.group(1)} frames in, {summary.group(2)} out")

        print(f"\n{'clip':>10}  {'cadenzo fps':>12}  {'ffmpeg fps':>11}  {'ratio':>6}")
        for width, height, frames, _ in clips:
            ours = frames / best[("cadenzo", width, height)]
            theirs = frames / best[("ffmpeg", width, height)]
            print(f"{width}x{height:<5}  {ours:12.1f}  {theirs:11.1f}  {ours / theirs:6.2f}")

        print("\npeak memory of cadenzo on 1920x1080 (resident, MiB)")
        width, height, frames, path = clips[1]
        _, peak, _ = run_measured([cadenzo, "--quiet", path, "/dev/null"])
        print(f"  file of {frames} frames:{peak / 1024:10.1f}")
        for length in (150, 1500):
            source = subprocess.Popen(source_command(width, height, length), stdout=subprocess.PIPE)
            _, peak, _ = run_measured([cadenzo, "--quiet", "-", "/dev/null"], stdin=source.stdout)
            source.stdout.close()
            source.wait()
            print(f"  stream of {length} frames:{peak / 1024:8.1f}")
    finally:
        if not args.workdir:
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
