#!/usr/bin/env python3
"""The accuracy benchmark's scoring, on tiny synthetic clips whose score is
known: film frames of one flat value each (so a frame woven from two of them
is far below the floor), telecined 3:2 and written as the benchmark writes
its clips, then scored against outputs made by hand."""

import array
import math
import os
import sys
import tempfile
import types
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))

from accuracy import frames, hybrid, score  # noqa: E402
from accuracy.clips import ClipMaker, pulldown_fields  # noqa: E402

W, H = 8, 4  # luma 8x4, chroma 4x2: a field has two luma rows and one row of each chroma plane
FRAME_SIZE = W * H * 3 // 2


def flat(value):
    return bytes([value]) * FRAME_SIZE


class Shot:
    """A camera sequence held in memory, in place of a Y4M file."""

    def __init__(self, pictures):
        self.pictures = pictures
        self.count = len(pictures)

    def frame(self, i):
        return self.pictures[i]


class ScoreTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.maker = ClipMaker(self.dir.name)

    def tearDown(self):
        self.dir.cleanup()

    def film_clip(self, pictures, offset=0, order="t", name="film"):
        shot = Shot(pictures)
        units = []
        fields = ClipMaker.film_part(shot, offset, units)
        return self.maker.build(name, "camera", [fields], order, W, H), shot

    def score(self, clip, outputs, measure_psnr=False):
        return score.score_run(clip, [score.field_units(clip, f, measure_psnr) for f in outputs], measure_psnr)

    def counts(self, o):
        return {k: getattr(o, k) for k in ("film", "exact", "near", "missing", "doubled", "combed", "out", "intact")}

    def test_pulldown_lays_out_two_then_three_fields_from_the_phase(self):
        self.assertEqual(pulldown_fields(4, 0), [0, 0, 1, 1, 1, 2, 2, 3, 3, 3])
        self.assertEqual(pulldown_fields(4, 1), [1, 1, 1, 2, 2, 3, 3, 3])

    def test_film_outputs_score_as_counted_by_hand(self):
        a, b, c, d = (flat(v) for v in (16, 80, 150, 230))
        # One byte of C's luma off by 1 (63 dB: above the floor) or eight off by 40 (22 dB: below).
        near_c = bytearray(c)
        near_c[0] += 1
        far_c = bytearray(c)
        for i in range(8):
            far_c[i] += 40
        bc = frames.weave(b, c, W, H)
        cd = frames.weave(c, d, W, H)
        for order in ("t", "b"):
            clip, _ = self.film_clip([a, b, c, d], order=order, name=f"film_{order}")
            cases = [
                ("each film frame once", [a, b, c, d],
                 dict(film=4, exact=4, near=4, missing=0, doubled=0, combed=0, out=4), []),
                ("the telecined frames as they came", [a, b, bc, cd, d],
                 dict(film=4, exact=3, near=3, missing=1, doubled=0, combed=2, out=5), [2]),
                ("a frame given twice", [a, a, b, c, d],
                 dict(film=4, exact=4, near=4, missing=0, doubled=1, combed=0, out=5), []),
                ("a frame near its original", [a, b, bytes(near_c), d],
                 dict(film=4, exact=3, near=4, missing=0, doubled=0, combed=0, out=4), []),
                ("a frame below the floor", [a, b, bytes(far_c), d],
                 dict(film=4, exact=3, near=3, missing=1, doubled=0, combed=1, out=4), [2]),
                ("nothing", [], dict(film=4, exact=0, near=0, missing=4, doubled=0, combed=0, out=0), [0, 1, 2, 3]),
            ]
            for name, outputs, expected, lost in cases:
                with self.subTest(order=order, case=name):
                    o = self.score(clip, outputs)
                    self.assertEqual(self.counts(o), dict(expected, intact=0))
                    self.assertEqual(sorted(o.lost), lost)

    def test_a_picture_shown_twice_by_the_film_is_two_film_frames_of_one_picture(self):
        # B and C the same picture (a still): giving it once recovers one of its two frames.
        a, b, d = flat(16), flat(80), flat(230)
        clip, _ = self.film_clip([a, b, b, d])
        once = self.score(clip, [a, b, d])
        self.assertEqual((once.film, once.exact, once.missing, once.doubled), (4, 3, 1, 0))
        twice = self.score(clip, [a, b, b, d])
        self.assertEqual((twice.film, twice.exact, twice.missing, twice.doubled), (4, 4, 0, 0))
        thrice = self.score(clip, [a, b, b, b, d])
        self.assertEqual((thrice.exact, thrice.doubled), (4, 1))

    def test_only_frames_with_both_fields_in_the_clip_are_recoverable(self):
        # From phase 3 the clip starts six fields into the cycle: frames 0 and 1 are not
        # in it, frame 2 only by its second field; the last frame's third field is cut
        # (the clip holds whole frames), which leaves it both of its parities.
        pictures = [flat(v) for v in (16, 60, 100, 140, 180, 220)]
        clip, _ = self.film_clip(pictures, offset=3, name="phase3")
        o = self.score(clip, [])
        self.assertEqual((o.film, sorted(o.lost)), (3, [0, 2, 3]))

    def test_a_picture_of_one_field_rebuilt_from_it_is_neither_film_nor_combed(self):
        # From phase 3 the first frame holds picture 2's one field in the clip.
        def rows(values):
            luma = bytes(v for v in values for _ in range(W))
            return luma + bytes([128]) * (FRAME_SIZE - W * H)
        lone = rows((90, 110, 130, 150))
        pictures = [flat(v) for v in (16, 60)] + [lone] + [flat(v) for v in (140, 180, 220)]
        clip, _ = self.film_clip(pictures, offset=3, name="phase3_lone")
        top, bottom = clip.truth[0]
        kept = 0 if top.source[1] == 2 else 1  # the parity of the lone picture's field
        rebuilt = bytearray(lone)
        for x in range(W):
            rebuilt[(1 - kept) * W + x] += 5  # the other field made from the kept one: near, not equal (37 dB)
        woven = bytearray(lone)
        for x in range(W):
            woven[(1 - kept) * W + x] = 16  # the other field another picture's
        for name, frame, (rebuilt_count, combed) in (("rebuilt", rebuilt, (1, 0)), ("woven", woven, (0, 1))):
            with self.subTest(case=name):
                o = self.score(clip, [bytes(frame)])
                self.assertEqual((o.rebuilt, o.combed, o.doubled), (rebuilt_count, combed, 0))

    def test_psnr_is_measured_against_the_frame_shown(self):
        a, b, c, d = (flat(v) for v in (16, 80, 150, 230))
        clip, _ = self.film_clip([a, b, c, d])
        near_c = bytearray(c)
        near_c[0] += 1
        o = self.score(clip, [a, b, bytes(near_c), frames.weave(c, d, W, H)], measure_psnr=True)
        self.assertEqual(o.psnrs[:2], [99.0, 99.0])
        # (The fast mean square rounds its root to a whole number: within a thousandth of a dB.)
        self.assertAlmostEqual(o.psnrs[2], 10 * math.log10(255 * 255 * W * H), delta=1e-3)
        # The woven frame: its best is half its rows 80 off.
        self.assertAlmostEqual(o.psnrs[3], 10 * math.log10(255 * 255 / (80 * 80 / 2)), delta=1e-3)

    def test_video_frames_as_they_came_are_intact_and_reweaves_combed(self):
        first, second, third = flat(30), flat(120), flat(210)
        shot = Shot([first, second, third])
        units = []
        progressive = self.maker.build("video_30p", "video", [ClipMaker.progressive_part(shot, units)], "t", W, H)
        o = self.score(progressive, [first, second, frames.weave(second, third, W, H), third])
        self.assertEqual((o.film, o.intact, o.combed, o.combed_video, o.out), (0, 3, 1, 1, 4))
        units = []
        interlaced = self.maker.build("video_60i", "video", [ClipMaker.interlaced_part(Shot(
            [first, second, third, flat(40)]), units)], "t", W, H)
        as_came = [frames.weave(first, second, W, H), frames.weave(third, flat(40), W, H)]
        rewoven = frames.weave(second, third, W, H)
        o = self.score(interlaced, as_came + [rewoven])
        self.assertEqual((o.film, o.intact, o.combed, o.combed_video), (0, 2, 1, 0))


class PsnrTest(unittest.TestCase):
    def test_luma_mse_and_psnr_of_known_differences(self):
        cases = [(bytes([0] * 64), bytes([16] * 64), 256.0),
                 (bytes([200] * 64), bytes([200] * 63 + [190]), 100 / 64),
                 (bytes(range(64)), bytes(range(64)), 0.0)]
        implementations = [frames.audioop, None] if frames.audioop is not None else [None]
        for fast in implementations:
            for a, b, mse in cases:
                with self.subTest(audioop=fast is not None, mse=mse):
                    saved, frames.audioop = frames.audioop, fast
                    try:
                        self.assertAlmostEqual(frames.luma_mse(a, b), mse, places=6)
                    finally:
                        frames.audioop = saved
        self.assertEqual(frames.psnr(0.0), 99.0)
        self.assertAlmostEqual(frames.psnr(256.0), 10 * math.log10(255 * 255 / 256))


class SoundScoreTest(unittest.TestCase):
    """The hybrid bench's sound columns on a hand-made output: each click
    against the picture shown at its time, and the two durations."""

    def test_a_click_is_scored_against_the_picture_it_was_heard_with(self):
        u0, u1, u2 = object(), object(), object()
        # 2.5 s of input (75 frames): clicks at 0, 1 and 2 s.
        clip = types.SimpleNamespace(truth=[None] * 75, ideal={id(u0): 0.0, id(u1): 0.9, id(u2): 1.95})
        o = hybrid.HybridOutcome()
        # The output half a second late, u1 50 ms early; a combed frame
        # between u1 and u2 names no picture.
        o.shows = [u0, u1, None, u2]
        times = [0.5, 1.45, 2.0, 2.5]
        rate = hybrid.SOUND_RATE
        samples = array.array("h", bytes(2 * int(2.6 * rate)))
        # The clicks where their pictures put them (0.5, 1.55 and 2.55 s),
        # the second 10 ms late; each a burst of loud samples.
        for at in (0.0, 1.06, 2.05):
            for i in range(96):
                samples[int(round(at * rate)) + i] = 30000 if i % 2 == 0 else -30000
        hybrid.score_sound(clip, o, times, 2.0, 0.5, samples)
        self.assertEqual(o.clicks, (3, 3))
        self.assertAlmostEqual(o.worst_click, 0.010, places=4)
        self.assertAlmostEqual(o.sound_less_video, 0.6, places=4)


if __name__ == "__main__":
    unittest.main()
