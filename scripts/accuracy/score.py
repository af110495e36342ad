"""Scoring: each output frame named by the film frame (or video frame) its
fields show, or by PSNR where they show none whole, and the tally of a run:
film frames recovered bit for bit, recovered above the floor, missing,
doubled, combed; intact frames of non-film clips."""

import hashlib

from accuracy.frames import field_hash, luma_mse, psnr

FLOOR_DB = 45.0
FLOOR_BELOW_BEST_DB = 1.0
# A film picture with one field in the clip (its other before the clip's
# first frame or past a cut) can only be rebuilt from that field: a frame
# that shows it at this PSNR or more is that picture, as the hybrid clips
# count it, not a combed frame (nor a film frame recovered).
ONE_FIELD_DB = 35.0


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
        self.combed_video = 0  # combed frames that show a progressive video frame (woven from two moments)
        self.rebuilt = 0      # frames that show a picture of one field, rebuilt from it
        self.psnrs = []       # per output frame, against the frame it shows (film clips)
        self.lost = []        # film frames missing, by input frame number (for --details)
        self.seconds = 0.0

    def add(self, other):
        for key in ("film", "exact", "near", "missing", "doubled", "combed", "out", "intact", "combed_video",
                    "rebuilt"):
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
    # Held with the unit itself: an id is only unique while its unit lives.
    held = _content_keys.get(id(unit))
    if held is None or held[0] is not unit:
        shot, i = unit.source
        held = _content_keys[id(unit)] = (unit, hashlib.md5(shot.frame(i)).digest())
    return held[1]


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
        elif luma is not None and shows_one_field_picture(clip, top | bottom, luma):
            o.rebuilt += 1
        else:
            o.combed += 1
            if (unit is not None and unit.kind == "video") or any(u.kind == "video" for u in top | bottom):
                o.combed_video += 1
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


def shows_one_field_picture(clip, units, luma):
    """Whether a frame is a film picture with one field in the clip, among
    the units its fields show, rebuilt from that field."""
    return any(u.kind == "film" and len(u.fields) == 1 and
               psnr(luma_mse(luma, luma_of(u, clip.width, clip.height))) >= ONE_FIELD_DB for u in units)


def best_psnr_any(clip, units, luma):
    films = [u for u in units if u.kind != "field"]
    if not films:
        return 0.0
    return max(psnr(luma_mse(luma, luma_of(u, clip.width, clip.height))) for u in films)


def field_units(clip, frame, keep_luma=False):
    """One output frame as the scoring takes it: the units its top and its
    bottom field show, and its luma where it is needed (`keep_luma`, or when
    the two fields show no unit whole)."""
    w, h = clip.width, clip.height
    top = clip.hashes.get(field_hash(frame, w, h, 0), set())
    bottom = clip.hashes.get(field_hash(frame, w, h, 1), set())
    keep = keep_luma or not (top & bottom)
    return top, bottom, frame[:w * h] if keep else None


def score_run(clip, outputs, measure_psnr):
    """The outcome of one run, from its output frames (as field_units gives
    them, with luma kept when `measure_psnr`)."""
    o, labels = tally(clip, outputs)
    if measure_psnr:
        # Every output frame's PSNR against the film frame it shows.
        w, h = clip.width, clip.height
        for (top, bottom, luma), (unit, exact, db) in zip(outputs, labels):
            if unit is not None:
                db = psnr(luma_mse(luma, luma_of(unit, w, h)))
            else:
                db = best_psnr_any(clip, top | bottom, luma) if (top | bottom) else (db or 0.0)
            o.psnrs.append(db)
    return o
