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
                  30p frame's first field's, a moment's field's.

With sound: the clip again as a media file (FFV1 and a click at each second
in PCM, in Matroska), each system's output a media file with the sound
copied, and scored:

  sound - video   the output's sound duration less its video's (from its
                  first frame's time to its last's and that frame's own
                  length, taken as the step before it);
  click offset    the worst distance of a click from where the pictures put
                  it: a click at input time T, shown with picture P (the
                  latest one given at or before T), belongs at P's output
                  time plus T less P's own time."""

import array
import io
import os
import re
import subprocess

from accuracy.clips import ClipMaker
from accuracy.frames import luma_mse, psnr, read_y4m_stream
from accuracy.score import field_units, label_outputs

FIELD_SECONDS = 1001 / 60000
CLEAN_DB = 35.0
SOUND_RATE = 48000
CLICK_SECONDS = 0.002  # a burst of 3 kHz at full scale, at each whole second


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


def output_slug(name):
    """A system's name as a part of a file name, the same in every run, so
    that a run's outputs take the place of the run before's."""
    return re.sub(r"[^a-z0-9]+", "_", name.lower()).strip("_")


def run_hybrid_system(name, command, clip, workdir):
    """The output frames and their times in seconds."""
    out = f"{workdir}/clips/{clip.name}.{output_slug(name)}"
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
        self.shows = []            # per output frame, the unit it shows (or None)
        self.sound_less_video = None
        self.worst_click = None
        self.clicks = (0, 0)       # clicks found in the output, of those in the input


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
        o.shows.append(shows)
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


def media_clip(clip):
    """The clip as FFV1 in Matroska with the click track beside it, as long
    as its video (made once)."""
    path = clip.path[:-len(".y4m")] + ".sound.mkv"
    if not os.path.exists(path):
        seconds = len(clip.truth) * 2 * FIELD_SECONDS
        clicks = (f"aevalsrc=exprs='if(lt(mod(t,1),{CLICK_SECONDS}),cos(2*PI*3000*t),0)'"
                  f":s={SOUND_RATE}:d={seconds:.6f}")
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", clip.path, "-f", "lavfi", "-i", clicks,
                        "-c:v", "ffv1", "-c:a", "pcm_s16le", path + ".part.mkv"], check=True)
        os.replace(path + ".part.mkv", path)
    return path


def run_sound_system(name, command, clip, media, workdir):
    """The system on the media clip, into a media file with the sound copied."""
    out = f"{workdir}/clips/{clip.name}.{output_slug(name)}.sound.mkv"
    if name.startswith("cadenzo"):
        subprocess.run(command + ["--codec", "ffv1", media, out], capture_output=True, check=True)
    else:
        graph = command[0].replace("{order}", {"t": "tff", "b": "bff"}[clip.order])
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", media, "-vf", graph, "-fps_mode", "vfr",
                        "-c:v", "ffv1", "-c:a", "copy", out], check=True)
    return out


def probe(path, stream, entries):
    """ffprobe's rows for one stream's `entries` (frame=... or packet=...)."""
    text = subprocess.run(["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", entries,
                           "-of", "csv=p=0", path], capture_output=True, text=True, check=True).stdout
    return [line.split(",") for line in text.split("\n") if line.strip()]


def read_media_output(clip, path):
    """A media output's frames (as field_units gives them), their times, its
    video's duration, and its sound: the first sample's time and the samples."""
    frames = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:v:0", "-fps_mode",
                             "passthrough", "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", "-"],
                            capture_output=True, check=True).stdout
    outputs = [field_units(clip, frame, True) for _, frame in read_y4m_stream(io.BytesIO(frames))]
    times = [float(row[0]) for row in probe(path, "v:0", "frame=best_effort_timestamp_time")]
    # FFmpeg 5.1's Matroska muxer stores no duration for a video frame: the
    # last one is taken to last as long as the one before it.
    last = times[-1] - times[-2] if len(times) > 1 else 0.0
    video_seconds = times[-1] + last - times[0] if times else 0.0
    sound_start = float(probe(path, "a:0", "packet=pts_time")[0][0])
    pcm = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar",
                          str(SOUND_RATE), "-f", "s16le", "-"], capture_output=True, check=True).stdout
    samples = array.array("h", pcm[:len(pcm) - len(pcm) % 2])
    return outputs, times, video_seconds, sound_start, samples


def click_times(samples, start):
    """Each click's first loud sample, in seconds from `start`'s clock."""
    found, last = [], None
    for i, value in enumerate(samples):
        if value > 16000 or value < -16000:
            if last is None or i - last > SOUND_RATE // 2:
                found.append(start + i / SOUND_RATE)
            last = i
    return found


def score_sound(clip, o, times, video_seconds, sound_start, samples):
    """The sound columns of `o` from a media output whose frames showed
    `o.shows` at `times`: durations and the worst click offset."""
    o.sound_less_video = len(samples) / SOUND_RATE - video_seconds
    seconds = len(clip.truth) * 2 * FIELD_SECONDS
    clicks = click_times(samples, sound_start)
    o.clicks = (len(clicks), sum(1 for k in range(int(seconds) + 1) if k < seconds))
    shown = sorted((clip.ideal[id(u)], times[n]) for n, u in enumerate(o.shows) if u is not None and n < len(times))
    worst = None
    for at in clicks:
        # The click's input time: the whole second nearest it on the output's clock.
        when = round(at - times[0])
        before = [picture for picture in shown if picture[0] <= when + 1e-9]
        if not before:
            continue
        ideal, out_time = before[-1]
        offset = abs(at - (out_time + when - ideal))
        worst = offset if worst is None else max(worst, offset)
    o.worst_click = worst


def run_hybrid(maker, cadenzo):
    rows = []
    for order in ("t", "b"):
        clip = make_hybrid(maker, order)
        media = media_clip(clip)
        for name, command in hybrid_systems(cadenzo):
            outputs, times = run_hybrid_system(name, command, clip, maker.workdir)
            o = score_hybrid(clip, outputs, times)
            out = run_sound_system(name, command, clip, media, maker.workdir)
            outputs, times, video_seconds, sound_start, samples = read_media_output(clip, out)
            if len(outputs) != o.out:
                print(f"note: {name} on {clip.name}: {len(outputs)} frames from the media file, {o.out} from Y4M")
            o.shows = score_hybrid(clip, outputs, times).shows
            score_sound(clip, o, times, video_seconds, sound_start, samples)
            rows.append((name, clip, o))
    print("\n### hybrid: film with an edit inside a group, 30p, 60i from 60p, film at another phase "
          "(720x480, lossless, both field orders)\n")
    print("| system | clip | frames out | film pictures | doubled | 30p frames | 60i clean moments/s | combed | "
          "worst time error | sound - video | worst click offset |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for name, clip, o in rows:
        per_second = o.moments_clean / o.v60_seconds if o.v60_seconds else 0
        click = "-" if o.worst_click is None else f"{1000 * o.worst_click:.1f} ms"
        if o.clicks[0] != o.clicks[1]:
            click += f" ({o.clicks[0]} of {o.clicks[1]} clicks)"
        print(f"| {name} | {clip.name} | {o.out} | {o.film_got} of {o.film} | {o.film_doubled} | "
              f"{o.v30_got} of {o.v30} | {per_second:.1f} | {o.combed} | {1000 * o.worst_time:.1f} ms | "
              f"{1000 * o.sound_less_video:+.1f} ms | {click} |")
