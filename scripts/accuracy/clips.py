"""Clips: the fields of shots telecined (or laid out as 30p or 60i video),
woven into frames, coded and decoded where asked, and indexed: every field
of the clip as it decodes, hashed by what it shows."""

import json
import os
import shutil
import subprocess
import threading

from accuracy.frames import Y4m, field_hash, luma_mse, psnr, weave, y4m_header
from accuracy.shots import DEFAULT_NOISE, make_shot

CLIP_VERSION = 3  # bump to remake the cached clips


class Unit:
    """What a field shows: a film frame (kind film), a 30p frame (video) or a
    60p moment of interlaced video (field); `source` is (Y4m, index)."""
    __slots__ = ("kind", "source", "fields", "best_db")

    def __init__(self, kind, source):
        self.kind, self.source, self.fields, self.best_db = kind, source, set(), None


class Clip:
    def __init__(self, name, group, path, width, height, order, truth, units, header_order, true_order):
        self.name, self.group, self.path = name, group, path
        self.media = None                   # the coded file, where the systems read it as it is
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

    def shot(self, key, photo, segments, width, height, rate="24000/1001", noise_seed=1, rate_scale=1,
             noise_strength=DEFAULT_NOISE):
        grain = "" if noise_strength == DEFAULT_NOISE else f"_g{noise_strength}"
        name = f"{key}_{width}x{height}_{rate.replace('/', '_')}_{'n' if noise_seed else 'c'}{noise_seed}{grain}"
        path = os.path.join(self.workdir, "shots", name + ".y4m")
        with self.lock:
            shot_lock = self.shot_locks.setdefault(path, threading.Lock())
        with shot_lock:  # two clips may want the same shot at once
            if not os.path.exists(path):
                make_shot(path, photo, segments, width, height, rate, noise_seed, rate_scale, noise_strength)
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
              ffmpeg_header=False, part_orders=None, media=False):
        """Weaves the field list into frames and writes the clip (coded and
        decoded again when `codec` is given). `parts` is a list of field lists,
        each with an even number of fields (a cut falls between frames);
        `part_orders` gives each part its own field order (film spliced from
        top- and bottom-first sources), else every part has `order`. With
        `media`, the systems read the coded file itself (the Y4M, decoded
        from it, names the fields)."""
        truth = []
        fields = []
        for k, part in enumerate(parts):
            part = part[:len(part) - len(part) % 2]
            fields += part
            part_order = part_orders[k] if part_orders else order
            for i in range(0, len(part), 2):
                first, second = part[i], part[i + 1]
                truth.append((first, second) if part_order == "t" else (second, first))
        units = list(dict.fromkeys(fields))  # in order of first appearance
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
        if media:
            clip.media = os.path.join(self.workdir, "clips", f"{name}.mkv")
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
    elif codec == "x264-first-bff":
        # x264 with tff=1 flags each picture as the frame it was handed says:
        # here the first bottom field first (as a first frame left
        # progressive can say) and every later one top first. Each picture is
        # coded as it comes (zerolatency), so that it keeps its own flag.
        args = ["-vf", "split[a][b];[a]trim=end_frame=1,setfield=bff[a1];"
                       "[b]trim=start_frame=1,setfield=tff[b1];[a1][b1]concat",
                "-c:v", "libx264", "-preset", "fast", "-tune", "zerolatency", "-crf", "17",
                "-flags", "+ilme+ildct", "-x264-params", "tff=1"]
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
