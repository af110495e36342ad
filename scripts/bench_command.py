#!/usr/bin/env python3
"""Times the cadenzo command against FFmpeg's inverse telecine on the same clips, in one run.

Makes telecined clips (FFmpeg's telecine filter on its generated testsrc2
source, 3:2 top field first, 4:2:0): 720x480 of 2 minutes (3600 frames),
1920x1080 of 1 minute (1800) and of 8 seconds (240). Then it runs, on each
clip, alternating and in a rotating order, several rounds of

  cadenzo CLIP /dev/null                      (30i to 24p, weave; default jobs)
  cadenzo --jobs 1 CLIP /dev/null             (one pipeline)
  cat CLIP | cadenzo - /dev/null              (from a pipe; default: one pipeline)
  cat CLIP | cadenzo --jobs 1 - /dev/null
  cat CLIP | cat > /dev/null                  (the pipe alone)
  ffmpeg -i CLIP -vf fieldmatch,decimate -f yuv4mpegpipe /dev/null
  ffmpeg -i CLIP -vf pullup,fps=24000/1001 -f yuv4mpegpipe /dev/null

and, on the long clips, as many independent `cadenzo --jobs 1` runs at once
as the default has jobs (the machine's own bound beside the job machinery).
It prints each one's throughput (input frames per second of the whole run,
reading and writing included; the best round and the median), the table of
the figures (default, one job, the pipe, pullup, fieldmatch,decimate), the
ratios against the targets (long clips: one job 1.3x pullup, the default 3x
pullup and 10x fieldmatch,decimate and 90% of the independent runs together,
the pipe 1x pullup; the 8-second clip: the default 1x pullup and no slower
than one job), the bytes each frame moves through the command's own stages,
and the peak memory of every run of the command (first round: all its
processes together, resident, and its files in memory). With --baseline,
another cadenzo build joins the rounds. With --two-cores it also times the
default against --jobs 1 on processors 0 and 1 alone (taskset -c 0,1).

  scripts/bench_command.py [--cadenzo build/native/cadenzo] [--baseline OTHER]
                           [--rounds 3] [--scale 1] [--workdir DIR] [--two-cores] [--media]

--scale K makes the long clips K times as long (0.2 for a quick look); the
8-second clip stays 240 frames. --workdir keeps the clips for the next run.

--media times media files instead (bench_media): a DVD-like 720x480 MPEG-2
program stream and a 1080i H.264 .mkv with sound, through `cadenzo CLIP
out.mkv` against `ffmpeg -vf fieldmatch,decimate -c:v libx264` with the same
x264 settings, and `cadenzo CLIP out.y4m` against `ffmpeg ... | cadenzo -`.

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

GROUP = 5  # frames of a 3:2 group


def tree_memory(root):
    """Resident bytes of a process and its descendants, and the bytes of the files in memory they hold."""
    resident, memfds, seen = 0, 0, set()
    pending = [root]
    while pending:
        pid = pending.pop()
        try:
            with open(f"/proc/{pid}/status") as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        resident += int(line.split()[1]) * 1024
            with open(f"/proc/{pid}/task/{pid}/children") as children:
                pending += [int(child) for child in children.read().split()]
            for fd in os.listdir(f"/proc/{pid}/fd"):
                try:
                    if os.readlink(f"/proc/{pid}/fd/{fd}").startswith("/memfd:"):
                        info = os.stat(f"/proc/{pid}/fd/{fd}")
                        if info.st_ino not in seen:
                            seen.add(info.st_ino)
                            memfds += info.st_size
                except OSError:
                    pass
        except OSError:
            pass
    return resident, memfds


def run_measured(command, stdin_path=None, sample=False, prefix=()):
    """Runs a command, its input piped from `cat stdin_path` when given; returns
    (seconds, peak resident bytes of its process tree, peak bytes in memory files)."""
    command = list(prefix) + command
    start = time.perf_counter()
    feeder = None
    if stdin_path:
        feeder = subprocess.Popen(list(prefix) + ["cat", stdin_path], stdout=subprocess.PIPE)
    process = subprocess.Popen(command, stdin=feeder.stdout if feeder else subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if feeder:
        feeder.stdout.close()
    peak = (0, 0)
    if sample:
        while process.poll() is None:
            resident, memfds = tree_memory(process.pid)
            peak = (max(peak[0], resident), max(peak[1], memfds))
            time.sleep(0.005)
    err = process.stderr.read()
    process.wait()
    seconds = time.perf_counter() - start
    if feeder:
        feeder.wait()
    if process.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({process.returncode}): {err.decode(errors='replace')}")
    return seconds, peak[0], peak[1]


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


def runs_for(commands, path):
    """(name, command, piped input) for each run on one clip."""
    runs = []
    for name, command in commands.items():
        suffix = "" if name == "cadenzo" else f" ({name})"
        runs += [("file" + suffix, [command, "--quiet", path, "/dev/null"], None),
                 ("file jobs 1" + suffix, [command, "--quiet", "--jobs", "1", path, "/dev/null"], None),
                 ("pipe" + suffix, [command, "--quiet", "-", "/dev/null"], path),
                 ("pipe jobs 1" + suffix, [command, "--quiet", "--jobs", "1", "-", "/dev/null"], path)]
    runs += [("pipe alone", ["cat"], path),
             ("fieldmatch", ffmpeg_filter(path, "fieldmatch=order=tff,decimate"), None),
             ("pullup", ffmpeg_filter(path, "pullup,fps=24000/1001"), None)]
    return runs


def into_page_cache(path):
    """Reads a clip through once, untimed, so that every run of a round reads it from memory: this machine lets
    files it has not read for a while go from its page cache, and a run that read one from the disk would be timed
    for the disk."""
    with open(path, "rb") as clip:
        while clip.read(1 << 24):
            pass


def time_rounds(runs_by_clip, rounds, prefix=(), memory=None):
    """Seconds of every run in every round, in a rotating order, each clip read into the page cache before its
    runs. With `memory` (a dict), the first round samples the peak memory of the command's runs into it."""
    times = {}
    for round_number in range(rounds):
        for clip, path, runs in runs_by_clip:
            into_page_cache(path)
            shift = round_number % len(runs)
            for name, command, piped in runs[shift:] + runs[:shift]:
                sample = memory is not None and round_number == 0 and name.startswith(("file", "pipe ", "pipe"))
                sample = sample and name != "pipe alone"
                seconds, resident, memfds = run_measured(command, piped, sample=sample, prefix=prefix)
                times.setdefault((name, clip), []).append(seconds)
                if sample:
                    memory[(name, clip)] = (resident, memfds)
    return times


def run_at_once(command, count):
    """Starts `count` copies of a command together; the seconds until the last has ended."""
    start = time.perf_counter()
    processes = [subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE) for _ in range(count)]
    for process in processes:
        err = process.stderr.read()
        if process.wait() != 0:
            sys.exit(f"{' '.join(command)} failed ({process.returncode}): {err.decode(errors='replace')}")
    return time.perf_counter() - start


def default_jobs(cadenzo):
    """The job count the command takes by default for a .y4m file here (its --help says it)."""
    text = subprocess.run([cadenzo, "--help"], capture_output=True, text=True).stdout
    found = re.search(r"for a \.y4m file, (\d+) here", text)
    return int(found.group(1)) if found else max(1, len(os.sched_getaffinity(0)) // 2)


def bytes_per_frame(width, height):
    """The bytes each 8-bit 4:2:0 frame moves through the command's own stages (the filter's own work apart),
    as the pipeline does them, every frame kept: [(stage, bytes)]."""
    planes = width * height * 3 // 2
    widened = width * height * 6       # three 16-bit samples a pixel
    measured = width * height * 6 // 4  # the fields' measure: rows 8k and 8k + 1
    return [("read: the kernel copies the planes into a read buffer", 2 * planes),
            ("widen: the read buffer in, the editor's source frame out", planes + widened),
            ("the fields' measure: two rows in eight of the source frame", measured),
            ("narrow: the kept frame's edit buffer in, a write buffer out", widened + planes),
            ("write: the kernel copies the write buffer out", planes)]


# The clips: each one, and whether it is a long one (the targets hold for those).
CLIPS = [(720, 480, 3600, "2 minutes", True), (1920, 1080, 1800, "1 minute", True),
         (1920, 1080, 240, "8 s", False)]
# Each target: (the run, the one it is measured against, at least this ratio, on long clips or the short one).
TARGETS = [("file jobs 1", "pullup", 1.3, True), ("file", "pullup", 3.0, True), ("file", "fieldmatch", 10.0, True),
           ("pipe", "pullup", 1.0, True), ("file", "pullup", 1.0, False), ("file", "file jobs 1", 1.0, False)]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--cadenzo", default=os.path.join(here, "..", "build", "native", "cadenzo"))
    parser.add_argument("--baseline", help="another cadenzo command to time in the same rounds")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--scale", type=float, default=1.0,
                        help="the long clips this many times as long (0.2: 720 and 360 frames)")
    parser.add_argument("--workdir", help="where the clips go (default: a temporary folder, removed after)")
    parser.add_argument("--media", action="store_true",
                        help="time media files in and out (bench_media) instead of the Y4M clips")
    parser.add_argument("--two-cores", action="store_true", help="also time the default and --jobs 1 on two processors")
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
            bench_media(commands["cadenzo"], workdir, args.rounds, max(1, round(args.scale)))
            return
        clips = []
        for width, height, frames, length, long_clip in CLIPS:
            if long_clip:
                frames = max(GROUP, int(frames * args.scale) // GROUP * GROUP)
            path = os.path.join(workdir, f"telecined_{width}x{height}_{frames}.y4m")
            if not os.path.exists(path) or os.path.getsize(path) == 0:
                print(f"making {path} ({frames} frames)", flush=True)
                make_clip(path, width, height, frames)
            label = f"{width}x{height}, {length}" if args.scale == 1.0 or not long_clip else f"{width}x{height}"
            clips.append((f"{label} ({frames} frames)", frames, path, width, height, long_clip))

        print(f"\n{load_text()}")
        print(f"{args.rounds} rounds, alternating; input frames per second, best round (median)")
        runs_by_clip = [(clip, path, runs_for(commands, path)) for clip, _, path, _, _, _ in clips]
        memory = {}
        times = time_rounds(runs_by_clip, args.rounds, memory=memory)
        names = [name for name, _, _ in runs_by_clip[0][2]]
        best = {key: min(value) for key, value in times.items()}
        for clip, frames, _, _, _, _ in clips:
            print(f"\n{clip}")
            for name in names:
                print(f"  {name:>22}: {frames / best[(name, clip)]:8.1f} "
                      f"({frames / statistics.median(times[(name, clip)]):8.1f})")

        # N independent one-job runs at once, beside the default's N jobs, on the long clips.
        jobs = default_jobs(commands["cadenzo"])
        together = {}
        for clip, frames, path, _, _, long_clip in clips:
            if not long_clip:
                continue
            seconds = []
            for _ in range(args.rounds):
                into_page_cache(path)
                seconds.append(run_at_once([commands["cadenzo"], "--quiet", "--jobs", "1", path, "/dev/null"], jobs))
            together[clip] = jobs * frames / min(seconds)

        print("\nThe table (input frames per second, best round; the pipe is `cat CLIP | cadenzo - /dev/null`, "
              "one pipeline by default):\n")
        print("| clip | default | `--jobs 1` | from a pipe | pipe vs pullup | pullup | fieldmatch,decimate |")
        print("|---|---|---|---|---|---|---|")
        for clip, frames, _, _, _, _ in clips:
            fps = {name: frames / best[(name, clip)] for name in ("file", "file jobs 1", "pipe", "pullup", "fieldmatch")}
            print(f"| {clip} | {fps['file']:.0f} ({best[('file', clip)]:.2f} s) | {fps['file jobs 1']:.0f} "
                  f"({best[('file jobs 1', clip)]:.2f} s) | {fps['pipe']:.0f} | {fps['pipe'] / fps['pullup']:.2f}x | "
                  f"{fps['pullup']:.0f} ({best[('pullup', clip)]:.2f} s) | {fps['fieldmatch']:.0f} |")

        print("\nTargets (ratios within the one run, best rounds):")
        for clip, frames, _, _, _, long_clip in clips:
            for run, other, target, on_long in TARGETS:
                if on_long != long_clip:
                    continue
                ratio = best[(other, clip)] / best[(run, clip)]
                print(f"  {clip}: {run} vs {other}: {ratio:5.2f}x (target {target}x: "
                      f"{'met' if ratio >= target else 'not met'})")
            if clip in together:
                ratio = frames / best[("file", clip)] / together[clip]
                print(f"  {clip}: default ({jobs} jobs) {frames / best[('file', clip)]:.0f} fps vs {jobs} one-job runs "
                      f"at once {together[clip]:.0f} fps together: {100 * ratio:.0f}% (target 90%: "
                      f"{'met' if ratio >= 0.9 else 'not met'})")

        print("\nBytes each frame moves through the command's own stages (8-bit 4:2:0; the filter's own work apart):")
        for width, height in sorted({(w, h) for _, _, _, w, h, _ in clips}):
            stages = bytes_per_frame(width, height)
            print(f"  {width}x{height}: {sum(b for _, b in stages) / 1e6:.1f} MB a frame")
            for stage, count in stages:
                print(f"    {count / 1e6:7.2f} MB  {stage}")

        print("\nPeak memory (first round), MiB: resident, all the command's processes together (files in memory)")
        for clip, _, _, _, _, _ in clips:
            line = f"  {clip}:"
            for name in [n for n in names if n.startswith(("file", "pipe")) and n != "pipe alone"]:
                resident, memfds = memory.get((name, clip), (0, 0))
                line += f"  {name} {resident / 2**20:.0f}" + (f" (+{memfds / 2**20:.0f})" if memfds else "")
            print(line)

        if args.two_cores:
            print("\non processors 0 and 1 alone (taskset -c 0,1), file input")
            two = [(clip, path, [r for r in runs_for(commands, path) if r[0] in ("file", "file jobs 1")])
                   for clip, _, path, _, _, _ in clips]
            two_times = time_rounds(two, args.rounds, prefix=("taskset", "-c", "0,1"))
            for clip, frames, _, _, _, _ in clips:
                default, single = min(two_times[("file", clip)]), min(two_times[("file jobs 1", clip)])
                print(f"  {clip}: default {frames / default:7.1f}, --jobs 1 {frames / single:7.1f} fps: "
                      f"default {single / default:.2f}x --jobs 1 ({'not slower' if default <= single * 1.03 else 'slower'})")
        print(f"\n{load_text()}")
    finally:
        if not args.workdir:
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
