#!/usr/bin/env python3
"""Runs two builds of cadenzo on the same inputs and compares what they give.

    scripts/compare_builds.py REFERENCE_CADENZO CANDIDATE_CADENZO [--work DIR] [--quick]

The clips are made once in the work folder (about 300 MB); a case's outputs
are kept there only where they differ. For every case both commands run with the same arguments; their output
video, statistics (CSV and JSON), cadence picture, standard error and exit
status must be the same bytes. Standard error is compared with the summary
line's timing (seconds, frames a second, speed) masked, as that is the one
part that changes from run to run. The cases cover every output rate, the
four ways of rebuilding (weave, --stripe-doubling, --dot-deinterlace,
--invert-stripe) in both cadence modes, from a file, from a pipe and from a
media file, with jobs, and with --seek/--frames segments, and the usage
errors. Exits 1 when any case differs and names each one.
"""

import argparse
import concurrent.futures
import filecmp
import os
import re
import shutil
import subprocess
import sys
import tempfile

RATES = [30, 24, 20, 15, 12, 10]
MODES = {"weave": [], "stripe": ["--stripe-doubling"], "dot": ["--dot-deinterlace"], "invert": ["--invert-stripe"]}
CADENCES = ["track", "filter"]
TIMING = re.compile(rb"\d+\.\d+ s, \d+ frames out per second, speed \d+\.\dx")


def make_clips(work):
    """Telecined clips: a moving test pattern, and a noisier one cut in the middle, as Y4M and a media file."""
    clips = {}
    specs = {
        "pattern": "testsrc2=size=320x240:rate=24000/1001,telecine=first_field=t:pattern=23",
        "noise": "mandelbrot=size=352x240:rate=24000/1001,noise=alls=12:allf=t,telecine=first_field=b:pattern=23",
    }
    for name, graph in specs.items():
        path = os.path.join(work, name + ".y4m")
        if not os.path.exists(path):
            subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", graph, "-frames:v", "400",
                            "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", path], check=True)
        clips[name] = path
    media = os.path.join(work, "pattern.mkv")
    if not os.path.exists(media):
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", clips["pattern"], "-c:v", "mpeg2video", "-q:v", "3",
                        "-flags", "+ilme+ildct", "-top", "1", media], check=True)
    clips["media"] = media
    # Soft telecine: H.264 with its pictures flagged to repeat fields.
    soft = os.path.join(work, "soft.264")
    if not os.path.exists(soft):
        film = os.path.join(work, "film24.y4m")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=320x240:rate=24000/1001", "-frames:v", "200", "-pix_fmt", "yuv420p", "-f",
                        "yuv4mpegpipe", film], check=True)
        subprocess.run(["x264", "--quiet", "--pulldown", "32", "--fps", "24000/1001", "--crf", "20", "-o", soft, film],
                       check=True, stderr=subprocess.DEVNULL)
    clips["soft"] = soft
    # Cut short in the middle of its last frame.
    cut = os.path.join(work, "cut.y4m")
    if not os.path.exists(cut):
        with open(clips["noise"], "rb") as f:
            data = f.read()
        with open(cut, "wb") as f:
            f.write(data[:-1000])
    clips["cut"] = cut
    # Overrides: the statistics of a run, some frames forced kept or dropped and some verdicts forced.
    overrides = os.path.join(work, "overrides.csv")
    if not os.path.exists(overrides):
        stats = os.path.join(work, "stats-for-overrides.csv")
        subprocess.run([os.environ["CADENZO_REFERENCE"], "-q", "--stats", stats, clips["noise"], "/dev/null"],
                       check=True)
        with open(stats) as f:
            rows = f.read().splitlines()
        head = rows[0].split(",")
        used, output = head.index("used"), head.index("output")
        for n in range(1, len(rows)):
            cells = rows[n].split(",")
            if n % 37 == 0:
                cells[output] = "kept" if cells[output] == "dropped" else "dropped"
            if n % 23 == 0:
                cells[used] = "whole" if cells[used] == "striped" else "striped"
            rows[n] = ",".join(cells)
        with open(overrides, "w") as f:
            f.write("\n".join(rows) + "\n")
    clips["overrides"] = overrides
    return clips


def cases(clips, quick):
    """(name, arguments with {OUT} {STATS} {JSON} {SVG} placeholders, how the input goes in)."""
    found = []
    rates = [24, 30, 12] if quick else RATES
    for clip in ["pattern", "noise"]:
        for rate in rates:
            for mode, flags in MODES.items():
                for cadence in CADENCES:
                    name = f"{clip}-r{rate}-{mode}-{cadence}"
                    args = ["--rate", str(rate), "--cadence", cadence] + flags
                    found.append((name + "-file", args + ["--stats", "{STATS}", "--report", "{SVG}", clips[clip],
                                                          "{OUT}"], None))
                    if mode == "weave" or not quick:
                        found.append((name + "-pipe", args + ["--stats", "{JSON}", "-", "{OUT}"], clips[clip]))
    for rate in rates:
        for cadence in CADENCES:
            base = ["--rate", str(rate), "--cadence", cadence]
            found.append((f"jobs-r{rate}-{cadence}", base + ["--jobs", "3", "--stretch-frames", "60", "--stats",
                                                             "{STATS}", "--report", "{SVG}", clips["noise"], "{OUT}"],
                          None))
            found.append((f"jobs-fed-r{rate}-{cadence}", base + ["--jobs", "3", "--stretch-frames", "60", "--stats",
                                                                 "{JSON}", "-", "{OUT}"], clips["noise"]))
            found.append((f"jobs-stdout-r{rate}-{cadence}", base + ["--jobs", "2", "--stretch-frames", "50",
                                                                    clips["pattern"], "-"], None))
            for seek, frames in [(0, 77), (37, 101), (150, None), (395, 20)]:
                segment = ["--seek", str(seek)] + (["--frames", str(frames)] if frames else [])
                found.append((f"segment-{seek}-{frames}-r{rate}-{cadence}",
                              base + segment + ["--stats", "{STATS}", clips["noise"], "{OUT}"], None))
                found.append((f"segment-jobs-{seek}-{frames}-r{rate}-{cadence}",
                              base + segment + ["--jobs", "3", "--stretch-frames", "40", "--stats", "{JSON}",
                                                clips["noise"], "{OUT}"], None))
            found.append((f"media-in-r{rate}-{cadence}", base + ["--stats", "{STATS}", clips["media"], "{OUT}"], None))
    for cadence in CADENCES:
        found.append((f"soft-{cadence}", ["--cadence", cadence, "--stats", "{STATS}", clips["soft"], "{OUT}"], None))
        found.append((f"soft-r30-{cadence}", ["--rate", "30", "--cadence", cadence, clips["soft"], "{OUT}"], None))
        for jobs in ["1", "3"]:
            found.append((f"salvage-jobs{jobs}-{cadence}", ["--salvage", "--jobs", jobs, "--stretch-frames", "60",
                                                           "--cadence", cadence, clips["cut"], "{OUT}"], None))
            found.append((f"cut-jobs{jobs}-{cadence}", ["--jobs", jobs, "--stretch-frames", "60", "--cadence", cadence,
                                                       clips["cut"], "{OUT}"], None))
            found.append((f"overrides-jobs{jobs}-{cadence}", ["--overrides", clips["overrides"], "--jobs", jobs,
                                                             "--stretch-frames", "60", "--cadence", cadence, "--stats",
                                                             "{STATS}", clips["noise"], "{OUT}"], None))
        found.append((f"salvage-pipe-{cadence}", ["--salvage", "--cadence", cadence, "-", "{OUT}"], clips["cut"]))
    # A variable rate, and the output's times.
    for clip in ["pattern", "noise", "media", "soft"]:
        found.append((f"vfr-{clip}", ["--rate", "vfr", "--stats", "{STATS}", "--timecodes", "{TC}", "--report", "{SVG}",
                                      clips[clip], "{OUT}"], None))
    found.append(("vfr-jobs", ["--rate", "vfr", "--jobs", "3", "--stretch-frames", "60", "--stats", "{STATS}",
                               clips["noise"], "{OUT}"], None))
    found.append(("vfr-pipe", ["--rate", "vfr", "--timecodes", "{TC}", "-", "{OUT}"], clips["noise"]))
    found.append(("vfr-segment", ["--rate", "vfr", "--seek", "37", "--frames", "150", "--stats", "{JSON}",
                                  clips["noise"], "{OUT}"], None))
    found.append(("vfr-media-out", ["--rate", "vfr", "--codec", "ffv1", clips["media"], "{MKV}"], None))
    found.append(("timecodes-r24-jobs", ["--timecodes", "{TC}", "--jobs", "3", "--stretch-frames", "60",
                                         clips["noise"], "{OUT}"], None))
    found.append(("timecodes-r12-media", ["--rate", "12", "--timecodes", "{TC}", clips["media"], "{OUT}"], None))
    found.append(("strict-media", ["--strict", clips["media"], "{OUT}"], None))
    found.append(("usage-vfr-filter", ["--rate", "vfr", "--cadence", "filter", clips["noise"], "{OUT}"], None))
    found.append(("media-out-ffv1", ["--codec", "ffv1", clips["media"], "{MKV}"], None))
    found.append(("media-out-x264", ["--crf", "30", "--preset", "ultrafast", clips["pattern"], "{MKV}"], None))
    found.append(("media-jobs-note", ["--jobs", "2", clips["media"], "{OUT}"], None))
    found.append(("threshold-range", ["--threshold", "200", "--range", "20", "--field-order", "bff", clips["noise"],
                                      "{OUT}"], None))
    found.append(("quiet", ["-q", "--stats", "{STATS}", clips["noise"], "{OUT}"], None))
    for name, args in [
        ("help", ["--help"]), ("version", ["--version"]), ("no-operands", []), ("one-operand", [clips["noise"]]),
        ("unknown", ["--speed", clips["noise"], "{OUT}"]), ("value-missing", [clips["noise"], "{OUT}", "--rate"]),
        ("bad-rate", ["--rate", "25", clips["noise"], "{OUT}"]), ("bad-number", ["--jobs", "x", clips["noise"], "{OUT}"]),
        ("bad-order", ["--field-order", "top", clips["noise"], "{OUT}"]),
        ("bad-cadence", ["--cadence", "none", clips["noise"], "{OUT}"]),
        ("bad-preset", ["--preset", "quick", clips["noise"], "{MKV}"]),
        ("bad-codec", ["--codec", "vp9", clips["noise"], "{MKV}"]), ("crf-y4m", ["--crf", "3", clips["noise"], "{OUT}"]),
        ("crf-ffv1", ["--codec", "ffv1", "--crf", "3", clips["noise"], "{MKV}"]),
        ("takes-no-value", ["--quiet=1", clips["noise"], "{OUT}"]), ("short-unknown", ["-x", clips["noise"], "{OUT}"]),
        ("ambiguous", ["--st", "a.csv", clips["noise"], "{OUT}"]), ("abbreviated", ["--thr", "90", clips["noise"], "{OUT}"]),
        ("stretch-not-group", ["--stretch-frames", "33", clips["noise"], "{OUT}"]),
        ("stats-extension", ["--stats", "a.txt", clips["noise"], "{OUT}"]),
        ("report-extension", ["--report", "a.png", clips["noise"], "{OUT}"]),
        ("report-segment", ["--report", "{SVG}", "--seek", "5", clips["noise"], "{OUT}"]),
        ("output-kind", [clips["noise"], "out.avi"]), ("too-many", [clips["noise"], "{OUT}", "extra"]),
        ("seek-overflow", ["--seek", "2147483000", "--frames", "2000", clips["noise"], "{OUT}"]),
        ("range-too-wide", ["--range", "200", clips["noise"], "{OUT}"]),
        ("missing-input", ["/nonexistent/in.y4m", "{OUT}"]), ("output-over-input", [clips["noise"], clips["noise"]]),
    ]:
        found.append(("usage-" + name, args, None))
    return found


def run(binary, case, folder):
    name, args, piped = case
    os.makedirs(folder, exist_ok=True)
    paths = {"{OUT}": "out.y4m", "{MKV}": "out.mkv", "{STATS}": "stats.csv", "{JSON}": "stats.json",
             "{SVG}": "cadence.svg", "{TC}": "timecodes.txt"}
    argv = [binary] + [os.path.join(folder, paths[a]) if a in paths else a for a in args]
    stdin = open(piped, "rb") if piped else subprocess.DEVNULL
    with open(os.path.join(folder, "stdout"), "wb") as out, open(os.path.join(folder, "stderr"), "wb") as err:
        status = subprocess.run(argv, stdin=stdin, stdout=out, stderr=err, cwd=folder).returncode
    if piped:
        stdin.close()
    with open(os.path.join(folder, "stderr"), "rb") as f:
        text = f.read()
    # The outputs are named by the folder they are in: the same names in both runs.
    text = TIMING.sub(b"<timing>", text.replace(folder.encode(), b"<dir>"))
    with open(os.path.join(folder, "stderr"), "wb") as f:
        f.write(text)
    with open(os.path.join(folder, "status"), "w") as f:
        f.write(str(status))
    return status


def compare(reference, candidate, case, work):
    name = case[0]
    a, b = os.path.join(work, "reference", name), os.path.join(work, "candidate", name)
    shutil.rmtree(a, ignore_errors=True)
    shutil.rmtree(b, ignore_errors=True)
    run(reference, case, a)
    run(candidate, case, b)
    differ = []
    for f in sorted(set(os.listdir(a)) | set(os.listdir(b))):
        pa, pb = os.path.join(a, f), os.path.join(b, f)
        if not (os.path.exists(pa) and os.path.exists(pb)):
            differ.append(f)
        elif f.endswith(".mkv"):
            # Matroska carries a segment id and a date of its own each run: its packets are compared.
            if packets(pa) != packets(pb):
                differ.append(f)
        elif not filecmp.cmp(pa, pb, shallow=False):
            differ.append(f)
    # Only the cases that differ are kept to look at: the outputs take room.
    if not differ:
        shutil.rmtree(a)
        shutil.rmtree(b)
    return name, differ


def packets(path):
    return subprocess.run(["ffmpeg", "-loglevel", "error", "-i", path, "-map", "0", "-c", "copy", "-f", "framemd5",
                           "-"], capture_output=True, check=True).stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("reference")
    parser.add_argument("candidate")
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "cadenzo-compare"))
    parser.add_argument("--quick", action="store_true", help="fewer rates and modes")
    parser.add_argument("--parallel", type=int, default=4)
    options = parser.parse_args()
    options.reference, options.candidate = os.path.abspath(options.reference), os.path.abspath(options.candidate)
    os.makedirs(options.work, exist_ok=True)
    os.environ["CADENZO_REFERENCE"] = options.reference
    clips = make_clips(options.work)
    found = cases(clips, options.quick)
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(options.parallel) as pool:
        for name, differ in pool.map(lambda c: compare(options.reference, options.candidate, c, options.work), found):
            if differ:
                failures += 1
                print(f"DIFFERS {name}: {', '.join(differ)}")
    print(f"{len(found) - failures} of {len(found)} cases the same bytes ({failures} differ)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
