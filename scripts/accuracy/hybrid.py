"""Hybrid clips: film with an edit inside a group of five (a picture left
with one field on each side of it), 30p video, 60i video made from a 60p
source, and film again at another phase, in one clip, with the source of
every field and its time known. Each system's output frames are named by
what they show and timed (the cadenzo command's --timecodes; FFmpeg's frames'
own timestamps, kept in a NUT file of raw video), and scored:

  film pictures   film frames given (bit for bit, or within the PSNR floor),
                  each counted once, of those with a field in the clip;
  30p frames      30p frames given as they are, once each;
  60i moments     60p moments given clean (luma at least 35 dB against the
                  60p source), per second of the 60i stretch;
  combed          output frames that are none of these;
  time error      the worst distance of an output frame's time from its
                  picture's: a film frame's on the film's grid (its first
                  field's, a half field later for one shown three times), a
                  30p frame's first field's, a moment's field's."""

import io
import subprocess

from accuracy.clips import ClipMaker
from accuracy.frames import Y4m, luma_mse, psnr, read_y4m_stream
from accuracy.score import field_units, label_outputs

FIELD_SECONDS = 1001 / 60000
CLEAN_DB = 35.0


def make_hybrid(maker, order):
    sd = (720, 480)
    a = maker.shot("aqua", "Aqua.jpg", [(40, "tremor")], *sd, noise_seed=61)
    b = maker.shot("storm", "Storm.jpg", [(40, "pan")], *sd, noise_seed=62)
    v30 = maker.shot("yellow30", "YellowFlower.jpg", [(30, "hold"), (60, "pan")], *sd, rate="30000/1001",
                     noise_seed=63)
    v60 = maker.shot("wood60", "Wood.jpg", [(60, "jitter"), (60, "pan")], *sd, rate="60000/1001", noise_seed=64,
                     rate_scale=2)
    c = maker.shot("garden", "Garden.jpg", [(40, "creep"), (20, "pan")], *sd, noise_seed=65)
    units = []
    # The edit: 23 frames of the first film (inside a group of five), its last
    # picture with one field; the second film starts at the third field of
    # its second picture, which it shows alone.
    p1 = ClipMaker.film_part(a, 0, units)[:46]
    p2 = ClipMaker.film_part(b, 0, units)[4:4 + 80]
    p3 = ClipMaker.progressive_part(v30, units)
    p4 = ClipMaker.interlaced_part(v60, units)
    p5 = ClipMaker.film_part(c, 3, units)[:120]
    parts = [p1, p2, p3, p4, p5]
    clip = maker.build(f"hybrid_{order}ff", "hybrid", parts, order, *sd)
    clip.ideal = ideal_times([f for p in parts for f in p[:len(p) - len(p) % 2]])
    return clip


def ideal_times(fields):
    """Each unit's time, from the fields in time order: its first field's, a
    half field later for a film picture shown for three."""
    first, count = {}, {}
    for i, unit in enumerate(fields):
        first.setdefault(id(unit), i)
        count[id(unit)] = count.get(id(unit), 0) + 1
    return {key: (first[key] + (0.5 if count[key] == 3 else 0.0)) * FIELD_SECONDS for key in first}


def hybrid_systems(cadenzo):
    return [
        ("cadenzo (default, 24p)", [cadenzo, "--quiet"]),
        ("cadenzo --rate 30", [cadenzo, "--quiet", "--rate", "30"]),
        ("cadenzo --rate vfr", [cadenzo, "--quiet", "--rate", "vfr"]),
        ("fieldmatch+decimate", ["fieldmatch=order={order},decimate"]),
        ("pullup", ["pullup"]),
    ]


def run_hybrid_system(name, command, clip, workdir):
    """The output frames and their times in seconds."""
    out = f"{workdir}/clips/{clip.name}.{abs(hash(name))}"
    if name.startswith("cadenzo"):
        frames = subprocess.run(command + ["--timecodes", out + ".txt", clip.path, "-"], capture_output=True,
                                check=True).stdout
        with open(out + ".txt") as f:
            times = [float(line) / 1000 for line in f.read().split("\n")[1:] if line]
    else:
        order = {"t": "tff", "b": "bff"}[clip.order]
        graph = command[0].replace("{order}", order)
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", clip.path, "-vf", graph, "-fps_mode", "vfr",
                        "-c:v", "rawvideo", "-pix_fmt", "yuv420p", "-f", "nut", out + ".nut"], check=True)
        frames = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", out + ".nut", "-fps_mode", "passthrough",
                                 "-f", "yuv4mpegpipe", "-"], capture_output=True, check=True).stdout
        probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                "packet=pts_time", "-of", "csv=p=0", out + ".nut"], capture_output=True, text=True,
                               check=True).stdout
        times = sorted(float(t) for t in probe.split())
    outputs = [field_units(clip, frame, True) for _, frame in read_y4m_stream(io.BytesIO(frames))]
    return outputs, times


class HybridOutcome:
    def __init__(self):
        self.film = self.film_got = self.film_doubled = 0
        self.v30 = self.v30_got = 0
        self.moments = self.moments_clean = 0
        self.v60_seconds = 0.0
        self.clean_db = []
        self.combed = 0
        self.out = 0
        self.worst_time = 0.0


def score_hybrid(clip, outputs, times):
    o = HybridOutcome()
    o.out = len(outputs)
    w, h = clip.width, clip.height
    labels = label_outputs(clip, outputs)
    film_units = [u for u in clip.units if u.kind == "film"]
    o.film = len(film_units)
    o.v30 = sum(1 for u in clip.units if u.kind == "video")
    moments = [u for u in clip.units if u.kind == "field"]
    o.moments = len(moments)
    o.v60_seconds = len(moments) * FIELD_SECONDS
    given = {}
    clean = set()
    for n, ((top, bottom, luma), (unit, exact, db)) in enumerate(zip(outputs, labels)):
        shows = None
        if unit is not None and (unit.kind == "film" or (unit.kind == "video" and exact)):
            shows = unit
            given[id(unit)] = given.get(id(unit), 0) + 1
        else:
            # A 60i moment, or a film picture with one field in the clip,
            # rebuilt from its field: clean at CLEAN_DB.
            best, best_db = None, 0.0
            for cand in (top | bottom):
                if cand.kind == "video" or (cand.kind == "film" and len(cand.fields) > 1):
                    continue
                d = psnr(luma_mse(luma, cand.source[0].frame(cand.source[1])[:w * h]))
                if d > best_db:
                    best, best_db = cand, d
            if best is not None and best_db >= CLEAN_DB:
                shows = best
                if best.kind == "field":
                    clean.add(id(best))
                    o.clean_db.append(best_db)
                else:
                    given[id(best)] = given.get(id(best), 0) + 1
        if shows is None:
            o.combed += 1
            continue
        if n < len(times):
            error = abs(times[n] - clip.ideal[id(shows)])
            o.worst_time = max(o.worst_time, error)
    o.film_got = sum(1 for u in film_units if given.get(id(u), 0) > 0)
    o.film_doubled = sum(max(0, given.get(id(u), 0) - 1) for u in film_units)
    o.v30_got = sum(1 for u in clip.units if u.kind == "video" and given.get(id(u), 0) == 1)
    o.moments_clean = len(clean)
    return o


def run_hybrid(maker, cadenzo):
    rows = []
    for order in ("t", "b"):
        clip = make_hybrid(maker, order)
        for name, command in hybrid_systems(cadenzo):
            outputs, times = run_hybrid_system(name, command, clip, maker.workdir)
            rows.append((name, clip, score_hybrid(clip, outputs, times)))
    print("\n### hybrid: film with an edit inside a group, 30p, 60i from 60p, film at another phase "
          "(720x480, lossless, both field orders)\n")
    print("| system | clip | frames out | film pictures | doubled | 30p frames | 60i clean moments/s | combed | "
          "worst time error |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, clip, o in rows:
        per_second = o.moments_clean / o.v60_seconds if o.v60_seconds else 0
        print(f"| {name} | {clip.name} | {o.out} | {o.film_got} of {o.film} | {o.film_doubled} | "
              f"{o.v30_got} of {o.v30} | {per_second:.1f} | {o.combed} | {1000 * o.worst_time:.1f} ms |")
