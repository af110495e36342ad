#!/usr/bin/env python3
"""Times the cadenzo command against FFmpeg's inverse telecine on the same clips.

Makes telecined 720x480 and 1920x1080 clips (FFmpeg's telecine filter on its
generated testsrc2 source, 3:2 top field first, 4:2:0), then runs, on each
clip, alternating and in a rotating order, several rounds of

  cadenzo CLIP /dev/null                                   (30i to 24p, weave)
  ffmpeg -i CLIP -vf fieldmatch,decimate -f yuv4mpegpipe /dev/null
  ffmpeg -i CLIP -vf pullup,fps=24000/1001 -f yuv4mpegpipe /dev/null

and prints each one's throughput (input frames per second of the whole run,
reading and writing included; the best round and the median) and the ratios
of cadenzo to each, against the targets (4x fieldmatch,decimate, 1.5x
pullup). With --baseline, another cadenzo build joins the rounds, for a
before and after. Then it shows the command's peak memory (resident) on
1080p: on the clip as a file, and on streams of two lengths through a pipe,
to show that it does not grow with the length (target: at most 300 MB).

  scripts/bench_command.py [--cadenzo build/native/cadenzo] [--baseline OTHER]
                           [--rounds 5] [--scale 1] [--workdir DIR] [--media]

--media times media files instead (bench_media): a DVD-like 720x480 MPEG-2
program stream and a 1080i H.264 .mkv with sound, through `cadenzo CLIP
out.mkv` against `ffmpeg -vf fieldmatch,decimate -c:v libx264` with the same
x264 settings, and `cadenzo CLIP out.y4m` against `ffmpeg ... | cadenzo -`.

--scale K makes the clips K times as long (600 and 300 frames by default):
each command's start-up (the command's own is mostly the kernel zeroing
the pages of its frame buffers, about 0.2 s at 1080p) then weighs less.

The machine's load average is printed before and after: other work on the
machine lowers every throughput, and the ratios less.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SIZES = [(720, 480, 600), (1920, 1080, 300)]  # width, height, telecined frames
TARGETS = {"fieldmatch": 4.0, "pullup": 1.5}  # cadenzo's throughput over each, at least
PEAK_TARGET_MIB = 300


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


def ffmpeg_filter(path, graph):
    return ["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-vf", graph, "-f", "yuv4mpegpipe", "-y", "/dev/null"]


MEDIA_X264 = ["-preset", "medium", "-crf", "18"]  # the command's defaults, given to both


def make_media_clips(workdir, scale):
    """A DVD-like MPEG-2 program stream and a 1080i H.264 Matroska file with sound, both 3:2 telecined
    top field first, made by FFmpeg; returns [(label, width, height, frames, path)]."""
    clips = []
    for width, height, frames, name, codec in [
            (720, 480, 600, "film.mpg", ["-c:v", "mpeg2video", "-b:v", "8M", "-maxrate", "9M", "-bufsize", "1835k",
                                         "-c:a", "mp2", "-b:a", "192k"]),
            (1920, 1080, 300, "film.mkv", ["-c:v", "libx264", "-preset", "fast", "-crf", "16",
                                           "-x264-params", "tff=1", "-c:a", "aac"])]:
        frames *= scale
        path = os.path.join(workdir, f"{width}x{height}_{frames}_{name}")
        if not os.path.exists(path) or os.path.getsize(path) == 0:
            print(f"making {path} ({frames} frames)", flush=True)
            film_frames = frames * 4 // 5 + 2
            subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi",
                            "-i", f"testsrc2=size={width}x{height}:rate=24000/1001",
                            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                            "-frames:v", str(film_frames), "-vf", "telecine=first_field=top:pattern=23",
                            "-frames:v", str(frames), "-pix_fmt", "yuv420p", "-flags", "+ilme+ildct",
                            "-top", "1", "-field_order", "tt", "-shortest"] + codec + [path], check=True)
        clips.append((name, width, height, frames, path))
    return clips


def run_piped(first, second):
    """Times `first | second`; returns the seconds until both have ended."""
    start = time.perf_counter()
    producer = subprocess.Popen(first, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    consumer = subprocess.Popen(second, stdin=producer.stdout, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    producer.stdout.close()
    err = consumer.stderr.read()
    if consumer.wait() != 0 or producer.wait() != 0:
        sys.exit(f"{' '.join(first)} | {' '.join(second)} failed: {err.decode(errors='replace')}")
    return time.perf_counter() - start


def bench_media(cadenzo, workdir, rounds, scale):
    """Media files in one process against FFmpeg: `cadenzo film.mpg film.mkv` against
    `ffmpeg -i film.mpg -vf fieldmatch,decimate -c:v libx264 ... film.mkv` with the same x264 settings and the
    sound copied, and `cadenzo film.mpg film.y4m` against the pipe from ffmpeg into cadenzo."""
    clips = make_media_clips(workdir, scale)
    out = os.path.join(workdir, "out")
    print(f"\n{load_text()}")
    print(f"{rounds} rounds, alternating; input frames per second, best round (median); x264 {' '.join(MEDIA_X264)}")
    cases = {
        "cadenzo to .mkv": lambda path: [cadenzo, "--quiet", path, out + ".mkv"],
        "ffmpeg fieldmatch to .mkv": lambda path: ["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", path,
                                                   "-vf", "fieldmatch=order=tff,decimate", "-c:v", "libx264"]
                                                  + MEDIA_X264 + ["-c:a", "copy", out + ".mkv"],
        "cadenzo to .y4m": lambda path: [cadenzo, "--quiet", path, "/dev/null"],
        "ffmpeg pipe to cadenzo": None,
        "ffmpeg fieldmatch to .y4m": lambda path: ffmpeg_filter(path, "fieldmatch=order=tff,decimate"),
    }
    times = {}
    for round_number in range(rounds):
        for name, width, height, frames, path in clips:
            order = list(cases)
            shift = round_number % len(order)
            for case in order[shift:] + order[:shift]:
                if cases[case] is None:
                    seconds = run_piped(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-fps_mode", "passthrough",
                                         "-f", "yuv4mpegpipe", "-"], [cadenzo, "--quiet", "-", "/dev/null"])
                else:
                    seconds, _, _ = run_measured(cases[case](path))
                times.setdefault((case, name), []).append(seconds)
    print(f"\n{'case':>28}" + "".join(f"  {name + ' ' + str(w) + 'x' + str(h):>24}" for name, w, h, _, _ in clips))
    for case in cases:
        line = f"{case:>28}"
        for name, _, _, frames, _ in clips:
            line += f"  {frames / min(times[(case, name)]):12.1f} ({frames / statistics.median(times[(case, name)]):7.1f})"
        print(line)
    for name, _, _, _, _ in clips:
        encode = min(times[("ffmpeg fieldmatch to .mkv", name)]) / min(times[("cadenzo to .mkv", name)])
        pipe = min(times[("ffmpeg pipe to cadenzo", name)]) / min(times[("cadenzo to .y4m", name)])
        print(f"{name}: cadenzo to .mkv {encode:.2f}x ffmpeg's fieldmatch,decimate with x264 (target at least 1x); "
              f"cadenzo from the file {pipe:.2f}x the pipe (target above 1x)")
    print(f"\n{load_text()}")


def load_text():
    one, five, _ = os.getloadavg()
    return f"load average {one:.1f} (1 min), {five:.1f} (5 min) on {os.cpu_count()} processors"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--cadenzo", default=os.path.join(here, "..", "build", "native", "cadenzo"))
    parser.add_argument("--baseline", help="another cadenzo command to time in the same rounds")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--scale", type=int, default=1, help="clips this many times as long")
    parser.add_argument("--workdir", help="where the clips go (default: a temporary folder, removed after)")
    parser.add_argument("--media", action="store_true",
                        help="time media files in and out (bench_media) instead of the Y4M clips")
    args = parser.parse_args()
    commands = {"cadenzo": os.path.abspath(args.cadenzo)}
    if args.baseline:
        commands["baseline"] = os.path.abspath(args.baseline)
    for name, path in commands.items():
        if not os.access(path, os.X_OK):
            sys.exit(f"no {name} command at {path} (build it, or give --cadenzo / --baseline)")
    if shutil.which("ffmpeg") is None:
        sys.exit("ffmpeg is not installed")

    workdir = args.workdir or tempfile.mkdtemp(prefix="cadenzo-bench-")
    os.makedirs(workdir, exist_ok=True)
    try:
        if args.media:
            bench_media(commands["cadenzo"], workdir, args.rounds, args.scale)
            return
        clips = []
        for width, height, frames in SIZES:
            frames *= args.scale
            path = os.path.join(workdir, f"telecined_{width}x{height}_{frames}.y4m")
            if not os.path.exists(path) or os.path.getsize(path) == 0:
                print(f"making {path} ({frames} frames)", flush=True)
                make_clip(path, width, height, frames)
            clips.append((width, height, frames, path))

        print(f"\n{load_text()}")
        print(f"{args.rounds} rounds, alternating; input frames per second, best round (median)")
        times = {}
        for round_number in range(args.rounds):
            for width, height, frames, path in clips:
                runs = [(name, [command, "--quiet", path, "/dev/null"]) for name, command in commands.items()]
                runs += [("fieldmatch", ffmpeg_filter(path, "fieldmatch=order=tff,decimate")),
                         ("pullup", ffmpeg_filter(path, "pullup,fps=24000/1001"))]
                shift = round_number % len(runs)
                for name, command in runs[shift:] + runs[:shift]:
                    seconds, _, _ = run_measured(command)
                    times.setdefault((name, width, height), []).append(seconds)
            if round_number == 0:
                _, _, err = run_measured([commands["cadenzo"], clips[0][3], "/dev/null"])
                summary = re.search(r"(\d+) frames in, (\d+) out", err)
                if summary:
                    print(f"  (cadenzo {clips[0][0]}x{clips[0][1]}: {summary.group(1)} frames in, "
                          f"{summary.group(2)} out)")

        names = list(commands) + ["fieldmatch", "pullup"]
        header = f"{'clip':>10}" + "".join(f"  {name + ' fps':>20}" for name in names)
        header += "".join(f"  {'vs ' + other:>14}" for other in TARGETS)
        print("\n" + header)
        for width, height, frames, _ in clips:
            best = {name: frames / min(times[(name, width, height)]) for name in names}
            median = {name: frames / statistics.median(times[(name, width, height)]) for name in names}
            line = f"{width}x{height:<5}" + "".join(f"  {best[n]:10.1f} ({median[n]:7.1f})" for n in names)
            for other, target in TARGETS.items():
                ratio = best["cadenzo"] / best[other]
                line += f"  {ratio:6.2f}x {'met' if ratio >= target else 'not':>3}  "
            print(line)
        print("targets: " + ", ".join(f"{target}x {other}" for other, target in TARGETS.items()))
        if "baseline" in commands:
            for width, height, _, _ in clips:
                gain = min(times[("baseline", width, height)]) / min(times[("cadenzo", width, height)])
                print(f"cadenzo over baseline at {width}x{height}: {gain:.2f}x")

        print(f"\npeak memory of cadenzo on 1920x1080 (resident, MiB; target at most {PEAK_TARGET_MIB})")
        width, height, frames, path = clips[1]
        peaks = []
        _, peak, _ = run_measured([commands["cadenzo"], "--quiet", path, "/dev/null"])
        peaks.append(peak)
        print(f"  file of {frames} frames:{peak / 1024:10.1f}")
        for length in (150, 1500):
            source = subprocess.Popen(source_command(width, height, length), stdout=subprocess.PIPE)
            _, peak, _ = run_measured([commands["cadenzo"], "--quiet", "-", "/dev/null"], stdin=source.stdout)
            source.stdout.close()
            source.wait()
            peaks.append(peak)
            print(f"  stream of {length} frames:{peak / 1024:8.1f}")
        print(f"  highest {max(peaks) / 1024:.1f} MiB: {'met' if max(peaks) / 1024 <= PEAK_TARGET_MIB else 'not met'}")
        print(f"\n{load_text()}")
    finally:
        if not args.workdir:
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
