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
FFmpeg, whose header says Ib), and non-film clips: true interlaced video (a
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
is none (fields of two frames, or rebuilt, below the floor) is combed. On
non-film clips: how many output frames are an input frame as it came
(intact) and how many are woven from two ("combed"; for interlaced video,
"rewoven").

Systems: the cadenzo command at 24 frames a second (with --cadence filter and
--cadence track when it has them), `fieldmatch=order=O,decimate` and `pullup`
(FFmpeg, -fps_mode passthrough so that FFmpeg itself neither doubles nor drops
frames). Clips with a true header tell FFmpeg's filters the true order; on
those whose header lies every system runs as a new user would.

  scripts/bench_accuracy.py [--cadenzo build/native/cadenzo] [--workdir DIR]
                            [--jobs N] [--only GROUP,...] [--details]

The clips are made once and kept in DIR (build/bench-accuracy by default,
a few GB). Needs ffmpeg (with libx264) and mate-backgrounds:
apt-get install ffmpeg mate-backgrounds.
"""

import argparse
import concurrent.futures
import hashlib
import json
import math
import os
import re
import shutil
import subprocess
import sys
import threading
import time
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    try:
        import audioop  # C speed for the PSNR (Python 3.12 and older)
    except ImportError:  # pragma: no cover
        audioop = None

PHOTO_DIR = "/usr/share/backgrounds/mate/nature"
CLIP_VERSION = 3  # bump to remake the cached clips
FLOOR_DB = 45.0
FLOOR_BELOW_BEST_DB = 1.0

# ---------------------------------------------------------------- the shots
# A shot: a photograph and its camera motion, as segments of frames. Kinds:
# hold (still), creep (0.5 source pixels a frame: nearly static), pan (3),
# fast (14), zoomin / zoomout, jitter (hand-held), tremor (a resting hand).
SHOTS = {
    "garden":   ("Garden.jpg",       [(40, "hold"), (50, "creep"), (30, "pan")]),
    "storm":    ("Storm.jpg",        [(120, "pan")]),
    "wood":     ("Wood.jpg",         [(120, "jitter")]),
    "ladybird": ("LadyBird.jpg",     [(30, "tremor"), (90, "zoomin")]),
    "yellow":   ("YellowFlower.jpg", [(60, "hold"), (60, "fast")]),
    "aqua":     ("Aqua.jpg",         [(120, "tremor")]),
    "wings":    ("TwoWings.jpg",     [(50, "creep"), (20, "hold"), (50, "jitter")]),
    "rain":     ("RainDrops.jpg",    [(60, "zoomout"), (60, "creep")]),
    "dune":     ("Dune.jpg",         [(30, "jitter"), (60, "hold"), (30, "pan")]),
    "flower":   ("FreshFlower.jpg",  [(40, "creep"), (40, "tremor"), (40, "zoomin")]),
}
SHOT_ORDER = list(SHOTS)
# Clean (noise-free) shots keep moving all the time: a still picture without
# noise has no film frames to tell apart.
CLEAN_SHOTS = {
    "storm": ("Storm.jpg", [(120, "pan")]),
    "wood": ("Wood.jpg", [(120, "jitter")]),
    "ladybird": ("LadyBird.jpg", [(120, "zoomin")]),
    "yellow": ("YellowFlower.jpg", [(60, "pan"), (60, "fast")]),
    "flower": ("FreshFlower.jpg", [(60, "creep"), (60, "zoomout")]),
}

SPEED = {"hold": 0.0, "creep": 0.5, "pan": 3.0, "fast": 14.0, "jitter": 0.6, "tremor": 0.0,
         "zoomin": 0.0, "zoomout": 0.0}
JITTER = {"jitter": 6.0, "tremor": 1.5}
ZOOM_RATE = {"zoomin": 0.0025, "zoomout": -0.0025}


def motion_expressions(segments, rate_scale):
    """zoompan z, x, y expressions of `on` for the segments (24p frame units)."""
    z_parts, x_parts, y_parts = [], [], []
    start, bx, by, bz = 0, 0.0, 0.0, 1.5
    for length, kind in segments:
        n = length * rate_scale
        v = SPEED[kind] / rate_scale
        dz = ZOOM_RATE.get(kind, 0.0) / rate_scale
        a = JITTER.get(kind, 0.0)
        t = f"(on-{start})"
        z = f"({bz:.6f}+{dz:.6f}*{t})"
        # The centre moves; x, y are the crop's corner.
        jx = (f"+{a:.3f}*(0.6*sin(on*{0.83 / rate_scale:.4f})+0.3*sin(on*{2.17 / rate_scale:.4f}+1)"
              f"+0.1*sin(on*{5.3 / rate_scale:.4f}+2))") if a else ""
        jy = (f"+{a:.3f}*(0.6*sin(on*{1.07 / rate_scale:.4f}+2)+0.3*sin(on*{2.71 / rate_scale:.4f})"
              f"+0.1*sin(on*{4.7 / rate_scale:.4f}+3))") if a else ""
        cx = f"(iw/2+{bx:.3f}+{v:.4f}*{t}{jx})"
        cy = f"(ih/2+{by:.3f}+{0.35 * v:.4f}*{t}{jy})"
        z_parts.append((start + n, z))
        x_parts.append((start + n, f"({cx}-iw/zoom/2)"))
        y_parts.append((start + n, f"({cy}-ih/zoom/2)"))
        start += n
        bx += v * n
        by += 0.35 * v * n
        bz += dz * n

    def chain(parts):
        expr = parts[-1][1]
        for end, part in reversed(parts[:-1]):
            expr = f"if(lt(on,{end}),{part},{expr})"
        return expr

    return chain(z_parts), chain(x_parts), chain(y_parts), start


def make_shot(path, photo, segments, width, height, rate, noise_seed, rate_scale=1):
    """A camera sequence as Y4M: the photograph moved, with noise (seed > 0)."""
    z, x, y, frames = motion_expressions(segments, rate_scale)
    big_w, big_h = (2400, 1600) if width * 9 != height * 16 else (3200, 1800)
    graph = (f"scale={big_w}:{big_h}:force_original_aspect_ratio=increase,crop={big_w}:{big_h},"
             f"zoompan=z='{z}':x='{x}':y='{y}':d=1:s={width}x{height}:fps={rate},format=yuv420p")
    if noise_seed:
        graph += f",noise=c0s=5:c0f=t:c1s=3:c1f=t:c2s=3:c2f=t:all_seed={noise_seed}"
    tmp = path + ".part"
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-loop", "1", "-framerate", rate,
                    "-i", os.path.join(PHOTO_DIR, photo), "-vf", graph, "-frames:v", str(frames),
                    "-f", "yuv4mpegpipe", tmp], check=True)
    os.replace(tmp, path)


# ---------------------------------------------------------------- Y4M
class Y4m:
    """A Y4M file of 4:2:0 8-bit frames, read by index."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            line = f.readline()
        self.header = line
        tags = line.split()
        self.width = int(next(t for t in tags if t.startswith(b"W"))[1:])
        self.height = int(next(t for t in tags if t.startswith(b"H"))[1:])
        self.frame_size = self.width * self.height * 3 // 2
        self.offset = len(line)
        self.count = (os.path.getsize(path) - self.offset) // (self.frame_size + 6)
        self._file = open(path, "rb")
        self._lock = threading.Lock()

    def frame(self, i):
        with self._lock:
            self._file.seek(self.offset + i * (self.frame_size + 6) + 6)
            return self._file.read(self.frame_size)


def read_y4m_stream(stream):
    """Yields (header tags, frame bytes) from a Y4M byte stream."""
    header = stream.readline()
    if not header.startswith(b"YUV4MPEG2"):
        raise ValueError(f"not a Y4M stream: {header[:40]!r}")
    tags = header.split()
    width = int(next(t for t in tags if t.startswith(b"W"))[1:])
    height = int(next(t for t in tags if t.startswith(b"H"))[1:])
    size = width * height * 3 // 2
    while True:
        line = stream.readline()
        if not line:
            return
        data = stream.read(size)
        if len(data) < size:
            return
        yield (width, height), data


def y4m_header(width, height, rate, order):
    return f"YUV4MPEG2 W{width} H{height} F{rate.replace('/', ':')} I{order} A1:1 C420jpeg\n".encode()


def planes_rows(frame, width, height):
    """The rows of the three planes, as slices: (luma rows, cb rows, cr rows)."""
    cw, ch = width // 2, height // 2
    y = [frame[r * width:(r + 1) * width] for r in range(height)]
    base = width * height
    u = [frame[base + r * cw:base + (r + 1) * cw] for r in range(ch)]
    base += cw * ch
    v = [frame[base + r * cw:base + (r + 1) * cw] for r in range(ch)]
    return y, u, v


def field_bytes(frame, width, height, parity):
    """One field of a 4:2:0 frame: its luma rows and, as interlaced 4:2:0
    keeps them, the chroma rows of the same parity."""
    y, u, v = planes_rows(frame, width, height)
    return b"".join(y[parity::2]) + b"".join(u[parity::2]) + b"".join(v[parity::2])


def field_hash(frame, width, height, parity):
    return hashlib.md5(field_bytes(frame, width, height, parity)).digest()


def weave(top_frame, bottom_frame, width, height):
    yt, ut, vt = planes_rows(top_frame, width, height)
    yb, ub, vb = planes_rows(bottom_frame, width, height)
    out = []
    for t, b in ((yt, yb), (ut, ub), (vt, vb)):
        rows = t[:]
        rows[1::2] = b[1::2]
        out.append(b"".join(rows))
    return b"".join(out)


# ---------------------------------------------------------------- PSNR
_luma_cache = {}
_luma_lock = threading.Lock()


def _signed_luma(luma):
    return audioop.mul(audioop.lin2lin(audioop.bias(luma, 1, -128), 1, 4), 4, 1 / 256)


def luma_mse(a, b):
    if audioop is not None:
        d = audioop.add(_signed_luma(a), audioop.mul(_signed_luma(b), 4, -1.0), 4)
        return (audioop.rms(d, 4) / 65536) ** 2
    return sum((p - q) ** 2 for p, q in zip(a, b)) / len(a)


def psnr(mse):
    return 99.0 if mse <= 0 else min(99.0, 10 * math.log10(255 * 255 / mse))


# ---------------------------------------------------------------- clips
class Unit:
    """What a field shows: a film frame (kind film), a 30p frame (video) or a
    60p moment of interlaced video (field); `source` is (Y4m, index)."""
    __slots__ = ("kind", "source", "fields", "best_db")

    def __init__(self, kind, source):
        self.kind, self.source, self.fields, self.best_db = kind, source, set(), None


class Clip:
    def __init__(self, name, group, path, width, height, order, truth, units, header_order, true_order):
        self.name, self.group, self.path = name, group, path
        self.width, self.height = width, height
        self.order = order                  # the true field order, "t" or "b"
        self.truth = truth                  # per input frame: (top unit, bottom unit)
        self.units = units
        self.header_order = header_order    # what the header says
        self.true_header = header_order == true_order
        self.hashes = None                  # field hash -> set of units, filled by index()


def pulldown_fields(film_frames, offset):
    """The fields of a 3:2 pulldown, in time order, as film frame indices:
    2, 3, 2, 3 fields a frame, starting `offset` frames (2 * offset fields)
    into the cycle."""
    fields = []
    for i in range(film_frames):
        fields += [i] * (2 if i % 2 == 0 else 3)
    return fields[2 * offset:]


class ClipMaker:
    def __init__(self, workdir):
        self.workdir = workdir
        os.makedirs(os.path.join(workdir, "shots"), exist_ok=True)
        os.makedirs(os.path.join(workdir, "clips"), exist_ok=True)
        self.shot_files = {}
        self.shot_locks = {}
        self.lock = threading.Lock()

    def shot(self, key, photo, segments, width, height, rate="24000/1001", noise_seed=1, rate_scale=1):
        name = f"{key}_{width}x{height}_{rate.replace('/', '_')}_{'n' if noise_seed else 'c'}{noise_seed}"
        path = os.path.join(self.workdir, "shots", name + ".y4m")
        with self.lock:
            shot_lock = self.shot_locks.setdefault(path, threading.Lock())
        with shot_lock:  # two clips may want the same shot at once
            if not os.path.exists(path):
                make_shot(path, photo, segments, width, height, rate, noise_seed, rate_scale)
        with self.lock:
            if path not in self.shot_files:
                self.shot_files[path] = Y4m(path)
            return self.shot_files[path]

    @staticmethod
    def film_part(shot, offset, units, kind="film"):
        """Fields (unit, ...) of a shot telecined 3:2 from `offset`."""
        base = len(units)
        units.extend(Unit(kind, (shot, i)) for i in range(shot.count))
        return [units[base + i] for i in pulldown_fields(shot.count, offset)]

    @staticmethod
    def progressive_part(shot, units, kind="video"):
        base = len(units)
        units.extend(Unit(kind, (shot, i)) for i in range(shot.count))
        return [units[base + i // 2] for i in range(2 * shot.count)]

    @staticmethod
    def interlaced_part(shot, units):
        """A 60p shot: each field its own moment."""
        base = len(units)
        units.extend(Unit("field", (shot, i)) for i in range(shot.count))
        return [units[base + i] for i in range(shot.count)]

    def build(self, name, group, parts, order, width, height, codec=None, header_order=None,
              ffmpeg_header=False):
        """Weaves the field list into frames and writes the clip (coded and
        decoded again when `codec` is given). `parts` is a list of field lists,
        each with an even number of fields (a cut falls between frames)."""
        fields = []
        for part in parts:
            fields += part[:len(part) - len(part) % 2]
        units = list(dict.fromkeys(fields))  # in order of first appearance
        truth = []
        for i in range(0, len(fields), 2):
            first, second = fields[i], fields[i + 1]
            truth.append((first, second) if order == "t" else (second, first))
        header_order = header_order or order
        path = os.path.join(self.workdir, "clips", f"{name}.y4m")
        meta = path + ".json"
        if not (os.path.exists(path) and os.path.exists(meta)):
            tmp = path + ".part"
            rate = "30000/1001"
            with open(tmp, "wb") as out:
                out.write(y4m_header(width, height, rate, order))
                for top, bottom in truth:
                    out.write(b"FRAME\n")
                    out.write(weave(top.source[0].frame(top.source[1]), bottom.source[0].frame(bottom.source[1]),
                                    width, height))
            if codec:
                coded = os.path.join(self.workdir, "clips", f"{name}.mkv")
                encode(tmp, coded, codec, order)
                os.remove(tmp)
                decode(coded, tmp, width, height, rate, header_order, ffmpeg_header)
            elif header_order != order:
                rewrite_header(tmp, y4m_header(width, height, rate, header_order))
            os.replace(tmp, path)
            with open(meta, "w") as f:
                json.dump({"version": CLIP_VERSION}, f)
        clip = Clip(name, group, path, width, height, order, truth, units, header_order_of(path), order)
        index_clip(clip)
        return clip


def header_order_of(path):
    with open(path, "rb") as f:
        tags = f.readline().split()
    tag = next((t for t in tags if t.startswith(b"I")), b"I?")
    return tag[1:2].decode()


def rewrite_header(path, header):
    with open(path, "rb") as f:
        f.readline()
        rest_offset = f.tell()
    tmp = path + ".hdr"
    with open(path, "rb") as src, open(tmp, "wb") as dst:
        src.seek(rest_offset)
        dst.write(header)
        shutil.copyfileobj(src, dst, 1 << 22)
    os.replace(tmp, path)


def encode(src, dst, codec, order):
    common = ["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", src]
    if codec == "x264":
        args = ["-c:v", "libx264", "-preset", "fast", "-crf", "17", "-flags", "+ilme+ildct",
                "-x264-params", f"interlaced=1:{'tff' if order == 't' else 'bff'}=1"]
    elif codec == "mpeg2":
        args = ["-c:v", "mpeg2video", "-b:v", "25M", "-maxrate", "25M", "-bufsize", "9781k", "-g", "15",
                "-flags", "+ilme+ildct", "-top", "1" if order == "t" else "0"]
    else:
        raise ValueError(codec)
    subprocess.run(common + args + [dst], check=True)


def decode(src, dst, width, height, rate, header_order, ffmpeg_header):
    if ffmpeg_header:
        # As a new user would: FFmpeg's Y4M, with the header it writes.
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", src, "-pix_fmt", "yuv420p",
                        "-f", "yuv4mpegpipe", dst], check=True)
        return
    size = width * height * 3 // 2
    with open(dst, "wb") as out:
        out.write(y4m_header(width, height, rate, header_order))
        proc = subprocess.Popen(["ffmpeg", "-v", "error", "-nostdin", "-i", src, "-f", "rawvideo",
                                 "-pix_fmt", "yuv420p", "-"], stdout=subprocess.PIPE)
        while True:
            data = proc.stdout.read(size)
            if len(data) < size:
                break
            out.write(b"FRAME\n")
            out.write(data)
        if proc.wait() != 0:
            raise RuntimeError(f"decoding {src} failed")


def index_clip(clip):
    """Hashes every field of the clip as it is (decoded), by its unit; the
    best weave of each film frame's decoded fields, against the original."""
    cache = clip.path + f".index{CLIP_VERSION}.json"
    units = clip.units
    number = {id(u): i for i, u in enumerate(units)}
    if os.path.exists(cache):
        with open(cache) as f:
            saved = json.load(f)
        clip.hashes = {bytes.fromhex(h): {units[i] for i in ids} for h, ids in saved["hashes"].items()}
        for i, db in saved["best"].items():
            units[int(i)].best_db = db
        for i, hs in saved["fields"].items():
            units[int(i)].fields = {bytes.fromhex(h) for h in hs}
        return
    video = Y4m(clip.path)
    w, h = clip.width, clip.height
    hashes = {}
    coded_fields = {}  # unit -> {parity: decoded frame index}
    for i, (top, bottom) in enumerate(clip.truth):
        frame = video.frame(i)
        for parity, unit in ((0, top), (1, bottom)):
            digest = field_hash(frame, w, h, parity)
            hashes.setdefault(digest, set()).add(unit)
            unit.fields.add(digest)
            coded_fields.setdefault(id(unit), {}).setdefault(parity, i)
    # The best weave of each film frame from the clip's own fields.
    for unit in units:
        unit.best_db = None
        got = coded_fields.get(id(unit), {})
        if unit.kind == "field" or len(got) < 2:
            continue
        frame = weave(video.frame(got[0]), video.frame(got[1]), w, h)
        orig = unit.source[0].frame(unit.source[1])
        unit.best_db = 99.0 if frame == orig else psnr(luma_mse(frame[:w * h], orig[:w * h]))
    clip.hashes = hashes
    with open(cache, "w") as f:
        json.dump({"hashes": {k.hex(): [number[id(u)] for u in v] for k, v in hashes.items()},
                   "best": {str(i): u.best_db for i, u in enumerate(units) if u.best_db is not None},
                   "fields": {str(i): [d.hex() for d in u.fields] for i, u in enumerate(units)}}, f)


# ---------------------------------------------------------------- the clip set
def make_clips(maker, groups, jobs):
    """All clips of the chosen groups, made (or found) in parallel."""
    tasks = []  # (group, function)
    sd = (720, 480)

    def camera(i, codec, group, clean=False):
        phase = i // 2
        order = "t" if i % 2 == 0 else "b"
        shots = CLEAN_SHOTS if clean else SHOTS
        keys = list(shots)
        a_key = keys[i % len(keys)]
        b_key = keys[(i + (3 if codec is None else 5)) % len(keys)]
        if b_key == a_key:
            b_key = keys[(i + 1) % len(keys)]
        a = maker.shot(a_key, *shots[a_key], *sd, noise_seed=0 if clean else 11 + i)
        b = maker.shot(b_key, *shots[b_key], *sd, noise_seed=0 if clean else 31 + i)
        units = []
        first = ClipMaker.film_part(a, phase, units)
        first = first[:len(first) - len(first) % 2]
        # The cut: the second shot's cadence starts 1 to 4 frames out of step.
        frames_a = len(first) // 2
        shift = 1 + i % 4
        offset_b = (phase + frames_a + shift) % 5
        second = ClipMaker.film_part(b, offset_b, units)
        name = f"{group}_{i:02d}_p{phase}{order}ff_{a_key}+{b_key}"
        return maker.build(name, group, [first, second], order, *sd, codec=codec)

    if "camera" in groups:
        for i in range(10):
            tasks.append(lambda i=i: camera(i, None, "camera"))
    if "x264" in groups:
        for i in range(10):
            tasks.append(lambda i=i: camera(i, "x264", "x264"))
    if "clean" in groups:
        for i in range(10):
            tasks.append(lambda i=i: camera(i, None, "clean", clean=True))

    def hd(name, codec, ffmpeg_header):
        size = (1920, 1080)
        a = maker.shot("storm", "Storm.jpg", [(20, "hold"), (100, "pan")], *size, noise_seed=5)
        b = maker.shot("garden", "Garden.jpg", [(40, "tremor"), (80, "creep")], *size, noise_seed=6)
        units = []
        first = ClipMaker.film_part(a, 1, units)
        first = first[:len(first) - len(first) % 2]
        second = ClipMaker.film_part(b, (1 + len(first) // 2 + 2) % 5, units)
        return maker.build(name, "hd" if not ffmpeg_header else "lies", [first, second], "t", *size,
                           codec=codec, ffmpeg_header=ffmpeg_header)

    if "hd" in groups:
        tasks.append(lambda: hd("hd_mpeg2_tff", "mpeg2", False))
        tasks.append(lambda: hd("hd_x264_tff", "x264", False))
    if "lies" in groups:
        tasks.append(lambda: hd("lies_h264_1080_tff_header_from_ffmpeg", "x264", True))

        def bff_says_p():
            a = maker.shot("wings", *SHOTS["wings"], *sd, noise_seed=41)
            b = maker.shot("storm", *SHOTS["storm"], *sd, noise_seed=42)
            units = []
            first = ClipMaker.film_part(a, 3, units)
            first = first[:len(first) - len(first) % 2]
            second = ClipMaker.film_part(b, (3 + len(first) // 2 + 1) % 5, units)
            return maker.build("lies_bff_header_Ip", "lies", [first, second], "b", *sd, header_order="p")
        tasks.append(bff_says_p)

        def tff_says_b():
            a = maker.shot("dune", *SHOTS["dune"], *sd, noise_seed=43)
            units = []
            first = ClipMaker.film_part(a, 2, units)
            return maker.build("lies_tff_header_Ib", "lies", [first], "t", *sd, header_order="b")
        tasks.append(tff_says_b)

    if "video" in groups:
        def interlaced():
            shot = maker.shot("wood60", "Wood.jpg", [(60, "jitter"), (60, "pan")], *sd, rate="60000/1001",
                              noise_seed=51, rate_scale=2)
            units = []
            return maker.build("video_interlaced_tff", "video", [ClipMaker.interlaced_part(shot, units)], "t", *sd)

        def progressive30():
            shot = maker.shot("ladybird30", "LadyBird.jpg", [(60, "tremor"), (90, "pan")], *sd, rate="30000/1001",
                              noise_seed=52)
            units = []
            return maker.build("video_30p", "video", [ClipMaker.progressive_part(shot, units)], "t", *sd)

        def mixed():
            f1 = maker.shot("aqua", *SHOTS["aqua"], *sd, noise_seed=53)
            v = maker.shot("yellow30", "YellowFlower.jpg", [(50, "hold"), (70, "pan")], *sd, rate="30000/1001",
                           noise_seed=54)
            f2 = maker.shot("garden", *SHOTS["garden"], *sd, noise_seed=55)
            units = []
            p1 = ClipMaker.film_part(f1, 0, units)
            p1 = p1[:len(p1) - len(p1) % 2]
            p2 = ClipMaker.progressive_part(v, units)
            p3 = ClipMaker.film_part(f2, 2, units)
            return maker.build("video_mixed_film_30p_film", "video", [p1, p2, p3], "t", *sd)
        tasks += [interlaced, progressive30, mixed]

    # Shots first, one task each, so that two clips never make the same shot.
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        return list(pool.map(lambda task: task(), tasks))


# ---------------------------------------------------------------- systems
def cadenzo_modes(cadenzo):
    help_text = subprocess.run([cadenzo, "--help"], capture_output=True, text=True).stdout
    if "--cadence" in help_text:
        return [("cadenzo --cadence track", ["--cadence", "track"]),
                ("cadenzo --cadence filter", ["--cadence", "filter"])]
    return [("cadenzo (defaults)", [])]


def system_command(system, clip, cadenzo, cadenzo_args):
    ffmpeg = ["ffmpeg", "-v", "error", "-nostdin", "-i", clip.path]
    tail = ["-fps_mode", "passthrough", "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", "-"]
    order = {"t": "tff", "b": "bff"}[clip.order] if clip.true_header else "auto"
    if system == "fieldmatch+decimate":
        return ffmpeg + ["-vf", f"fieldmatch=order={order},decimate"] + tail
    if system == "pullup":
        return ffmpeg + ["-vf", "pullup"] + tail
    return [cadenzo, "--quiet", "--rate", "24"] + cadenzo_args + [clip.path, "-"]


class Outcome:
    """The tally of one system on one clip."""

    def __init__(self):
        self.film = 0
        self.exact = 0
        self.near = 0
        self.missing = 0
        self.doubled = 0
        self.combed = 0
        self.out = 0
        self.intact = 0       # non-film: output frames that are an input frame as it came
        self.psnrs = []       # per output frame, against the frame it shows (film clips)
        self.lost = []        # film frames missing, by input frame number (for --details)
        self.seconds = 0.0

    def add(self, other):
        for key in ("film", "exact", "near", "missing", "doubled", "combed", "out", "intact"):
            setattr(self, key, getattr(self, key) + getattr(other, key))
        self.psnrs += other.psnrs
        self.seconds += other.seconds


def luma_of(unit, w, h):
    shot, i = unit.source
    return shot.frame(i)[:w * h]


def label_outputs(clip, outputs):
    """Names each output frame: (unit or None, exact, db). `outputs` lists, per
    output frame, (top field's unit set, bottom's, luma bytes or None)."""
    w, h = clip.width, clip.height
    labels = []
    for top, bottom, luma in outputs:
        both = top & bottom
        if both:
            labels.append([min(both, key=lambda u: u.source[1]), True, 99.0])
        else:
            labels.append([None, False, None])
    # Frames not woven from one unit's fields: the nearest unit by PSNR among
    # those their fields show, or around their neighbours' units.
    position = {id(u): i for i, u in enumerate(clip.units)}
    for n, (top, bottom, luma) in enumerate(outputs):
        if labels[n][0] is not None:
            continue
        candidates = set(top) | set(bottom)
        if len(candidates) == 0 or not (top and bottom):
            before = next((labels[k][0] for k in range(n - 1, -1, -1) if labels[k][0] is not None), None)
            after = next((labels[k][0] for k in range(n + 1, len(labels)) if labels[k][0] is not None), None)
            lo = position[id(before)] if before is not None else (position[id(after)] - 6 if after else 0)
            hi = position[id(after)] if after is not None else lo + 6
            lo, hi = max(0, lo - 1), min(len(clip.units) - 1, max(hi + 1, lo))
            candidates |= set(clip.units[lo:hi + 1][:12])
        candidates = [u for u in candidates if u.kind != "field"]
        best, best_db = None, -1.0
        for unit in candidates:
            db = psnr(luma_mse(luma, luma_of(unit, w, h)))
            if db > best_db:
                best, best_db = unit, db
        if best is not None:
            floor = FLOOR_DB if best.best_db is None else min(FLOOR_DB, best.best_db - FLOOR_BELOW_BEST_DB)
            labels[n] = [best if best_db >= floor else None, False, best_db]
        else:
            labels[n] = [None, False, None]
    return labels


_content_keys = {}


def content_key(unit):
    key = _content_keys.get(id(unit))
    if key is None:
        shot, i = unit.source
        key = _content_keys[id(unit)] = hashlib.md5(shot.frame(i)).digest()
    return key


def tally(clip, outputs):
    """The outcome of one run, from its output frames' field units; and the
    label of each output frame."""
    labels = label_outputs(clip, outputs)
    o = Outcome()
    o.out = len(outputs)
    input_pairs = {(id(t), id(b)) for t, b in clip.truth}
    # Film frames with the same picture (a slow move by whole source pixels
    # without noise repeats frames exactly) are one picture shown that many times.
    def picture(unit):
        return content_key(unit) if unit.kind == "film" else id(unit)
    shown = {}   # picture -> [outputs naming it, of them exact]
    for (top, bottom, luma), (unit, exact, db) in zip(outputs, labels):
        if unit is not None and unit.kind == "film":
            got = shown.setdefault(picture(unit), [0, 0])
            got[0] += 1
            got[1] += 1 if exact else 0
        elif unit is not None and unit.kind == "video" and exact:
            o.intact += 1
        elif any((id(t), id(b)) in input_pairs for t in top for b in bottom if t.kind == "field"):
            o.intact += 1
        else:
            o.combed += 1
    first_frame = {}
    for i, (t, b) in enumerate(clip.truth):
        first_frame.setdefault(id(t), i)
        first_frame.setdefault(id(b), i)
    copies = {}  # picture -> recoverable film frames with it
    for u in clip.units:
        if u.kind == "film" and u.best_db is not None:
            copies.setdefault(picture(u), []).append(u)
    for key, units in copies.items():
        outs, exact = shown.get(key, [0, 0])
        o.film += len(units)
        o.near += min(outs, len(units))
        o.exact += min(exact, len(units))
        o.missing += max(0, len(units) - outs)
        o.lost += [first_frame[id(u)] for u in units[outs:]]
    for key, (outs, _) in shown.items():
        o.doubled += max(0, outs - len(copies.get(key, [None])))
    return o, labels


def best_psnr_any(clip, units, luma):
    films = [u for u in units if u.kind != "field"]
    if not films:
        return 0.0
    return max(psnr(luma_mse(luma, luma_of(u, clip.width, clip.height))) for u in films)


def run_system(system, clip, cadenzo, cadenzo_args, measure_psnr):
    command = system_command(system, clip, cadenzo, cadenzo_args)
    start = time.perf_counter()
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    outputs = []
    w, h = clip.width, clip.height
    hashes = clip.hashes
    for size, frame in read_y4m_stream(proc.stdout):
        if size != (w, h):
            raise RuntimeError(f"{system} on {clip.name}: output of another size {size}")
        top = hashes.get(field_hash(frame, w, h, 0), set())
        bottom = hashes.get(field_hash(frame, w, h, 1), set())
        keep_luma = measure_psnr or not (top & bottom)
        outputs.append((top, bottom, frame[:w * h] if keep_luma else None))
    err = proc.stderr.read().decode(errors="replace")
    if proc.wait() != 0:
        raise RuntimeError(f"{' '.join(command)} failed: {err}")
    seconds = time.perf_counter() - start
    o, labels = tally(clip, outputs)
    if measure_psnr:
        # Every output frame's PSNR against the film frame it shows.
        for (top, bottom, luma), (unit, exact, db) in zip(outputs, labels):
            if unit is not None:
                db = psnr(luma_mse(luma, luma_of(unit, w, h)))
            else:
                db = best_psnr_any(clip, top | bottom, luma) if (top | bottom) else (db or 0.0)
            o.psnrs.append(db)
    o.seconds = seconds
    return o


# ---------------------------------------------------------------- report
GROUP_TITLES = {
    "camera": "camera sequences, lossless (10 clips: every phase, both orders, an edit each)",
    "x264": "camera sequences, interlaced x264 CRF 17 (10 clips)",
    "clean": "clean pulldown, no noise, lossless (10 clips)",
    "hd": "1080i film: interlaced MPEG-2 25 Mb/s, and interlaced x264 (true header)",
    "lies": "headers that lie: BFF film saying Ip, TFF film saying Ib, 1080i H.264 with FFmpeg's header",
    "video": "non-film: interlaced video, 30p progressive, film + 30p + film",
}


def pct(part, whole):
    return f"{100.0 * part / whole:.2f}%" if whole else "-"


def print_tables(results, systems, groups, details):
    film_groups = [g for g in ("camera", "x264", "clean", "hd", "lies") if g in groups]
    if any(g in film_groups for g in ("camera", "x264")):
        print("\n### Real camera content (lossless and x264 together)\n")
        print("| system | film frames | recovered bit for bit | recovered (floor) | missing | doubled | combed |")
        print("|---|---|---|---|---|---|---|")
        for system in systems:
            total = Outcome()
            for (s, clip), o in results.items():
                if s == system and clip.group in ("camera", "x264"):
                    total.add(o)
            print(f"| {system} | {total.film} | {total.exact} ({pct(total.exact, total.film)}) | "
                  f"{total.near} ({pct(total.near, total.film)}) | {total.missing} | {total.doubled} | "
                  f"{total.combed} |")
    for group in film_groups:
        print(f"\n### {GROUP_TITLES[group]}\n")
        hd = group in ("hd", "lies")
        head = "| system | clip | film frames | bit for bit | floor | missing | doubled | combed |"
        if hd:
            head += " mean PSNR | worst |"
        print(head)
        print("|---" * (head.count("|") - 1) + "|")
        for system in systems:
            clips = sorted((c for (s, c) in results if s == system and c.group == group), key=lambda c: c.name)
            rows = [(c.name, results[(system, c)]) for c in clips] if (hd or details) else []
            total = Outcome()
            for c in clips:
                total.add(results[(system, c)])
            if not hd:
                rows.append(("all", total))
            for name, o in rows:
                line = (f"| {system} | {name} | {o.film} | {o.exact} | {pct(o.near, o.film)} | {o.missing} | "
                        f"{o.doubled} | {o.combed} |")
                if hd:
                    mean = sum(o.psnrs) / len(o.psnrs) if o.psnrs else 0
                    line += f" {mean:.2f} dB | {min(o.psnrs) if o.psnrs else 0:.2f} dB |"
                print(line)
                if details and o.lost:
                    print(f"|  | missing at input frames {', '.join(map(str, o.lost[:40]))} | | | | | | |")
    if "video" in groups:
        print(f"\n### {GROUP_TITLES['video']}\n")
        print("| system | clip | frames out | film frames | film recovered | intact frames out | combed / rewoven |")
        print("|---|---|---|---|---|---|---|")
        for system in systems:
            for clip in sorted((c for (s, c) in results if s == system and c.group == "video"),
                               key=lambda c: c.name):
                o = results[(system, clip)]
                film = f"{o.near} of {o.film}" if o.film else "-"
                print(f"| {system} | {clip.name} | {o.out} | {o.film or '-'} | {film} | {o.intact} | {o.combed} |")
    print("\nSeconds (all clips, reading and checking included): " +
          ", ".join(f"{s} {sum(o.seconds for (t, c), o in results.items() if t == s):.1f}" for s in systems))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--cadenzo", default=os.path.join(here, "..", "build", "native", "cadenzo"))
    parser.add_argument("--workdir", default=os.path.join(here, "..", "build", "bench-accuracy"))
    parser.add_argument("--jobs", type=int, default=max(1, min(8, os.cpu_count() or 1)))
    parser.add_argument("--only", default="camera,x264,clean,hd,lies,video",
                        help="groups: camera, x264, clean, hd, lies, video")
    parser.add_argument("--systems", help="comma-separated: cadenzo, fieldmatch, pullup (default all)")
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
    mode_args = {name: margs + args.cadenzo_args.split() for name, margs in modes}
    runs = [(s, c) for c in clips for s in systems]
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(run_system, s, c, cadenzo, mode_args.get(s, []), c.group in ("hd", "lies")): (s, c)
                   for s, c in runs}
        for future in concurrent.futures.as_completed(futures):
            results[futures[future]] = future.result()
    print_tables(results, systems, groups, args.details)
    print(f"\n{time.perf_counter() - start:.0f} s in all")


if __name__ == "__main__":
    main()
