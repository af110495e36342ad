"""The clip set: the groups of clips the benchmark runs, and how each clip
is made from the shots. A new group is an entry in GROUPS and its clips'
tasks in make_clips."""

import concurrent.futures
from collections import namedtuple

from accuracy.clips import ClipMaker
from accuracy.shots import CLEAN_SHOTS, MOTION_SHOTS, SHOTS

# film: the clips are telecined film, scored by film frames; psnr: every
# output frame's PSNR is measured and reported (the coded HD clips).
# extra: (system, cadenzo options) run on that group's clips only.
Group = namedtuple("Group", "title film psnr extra", defaults=((),))
GROUPS = {
    "camera": Group("camera sequences, lossless (10 clips: every phase, both orders, an edit each)", True, False),
    "x264": Group("camera sequences, interlaced x264 CRF 17 (10 clips)", True, False),
    "clean": Group("clean pulldown, no noise, lossless (10 clips)", True, False),
    "hd": Group("1080i film: interlaced MPEG-2 25 Mb/s, and interlaced x264 (true header)", True, True),
    "lies": Group("headers that lie: BFF film saying Ip, TFF film saying Ib, 1080i H.264 with FFmpeg's header",
                  True, True),
    "motion": Group("film where everything moves: whip pans and fast zooms over fine detail, dense animation, lossless and x264",
                    True, False),
    "spliced": Group("film spliced from top- and bottom-first sources (TFF, BFF, TFF), lossless and x264",
                     True, False),
    "flags": Group("interlaced x264 .mkv (tff=1) read as it is, its first picture flagged bottom field first "
                   "and every later one top first", True, True,
                   (("cadenzo --field-order tff", ["--cadence", "track", "--field-order", "tff"]),)),
    # --rate 30 on the non-film clips only: on film it doubles a frame in five by design.
    "video": Group("non-film: interlaced video, 30p progressive, film + 30p + film, film + low-motion 30p + film "
                   "(lossless and x264), grainy 30p + film", False, False,
                   (("cadenzo --rate 30", ["--cadence", "track", "--rate", "30"]),)),
}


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

    if "motion" in groups:
        def motion(i, codec):
            key = list(MOTION_SHOTS)[i % len(MOTION_SHOTS)]
            shot = maker.shot(key, *MOTION_SHOTS[key], *sd, noise_seed=0 if key.startswith("life") else 61 + i)
            order = "t" if i % 2 == 0 else "b"
            units = []
            part = ClipMaker.film_part(shot, (2 * i + 1) % 5, units)
            name = f"motion_{i:02d}_{'x264' if codec else 'lossless'}_{order}ff_{key}"
            return maker.build(name, "motion", [part], order, *sd, codec=codec)
        for i in range(len(MOTION_SHOTS)):
            tasks.append(lambda i=i: motion(i, None))
            tasks.append(lambda i=i: motion(i, "x264"))

    if "spliced" in groups:
        def spliced(i, codec):
            keys = ["garden", "storm", "wood", "ladybird", "yellow", "aqua"]
            shots = [maker.shot(k, *SHOTS[k], *sd, noise_seed=71 + 3 * i + j)
                     for j, k in enumerate(keys[i:i + 3])]
            units = []
            parts = []
            phase = i
            for shot in shots:
                part = ClipMaker.film_part(shot, phase, units)
                part = part[:len(part) - len(part) % 2]
                parts.append(part)
                phase = (phase + len(part) // 2 + 2) % 5
            # The header says what the first source says.
            name = f"spliced_{i:02d}_{'x264' if codec else 'lossless'}_tff_bff_tff"
            clip = maker.build(name, "spliced", parts, "t", *sd, codec=codec, part_orders="tbt")
            clip.true_header = False  # one order is not the whole clip's: FFmpeg's filters are told auto
            return clip
        for i in range(2):
            tasks.append(lambda i=i: spliced(i, None))
            tasks.append(lambda i=i: spliced(i, "x264"))

    if "flags" in groups:
        def flagged(i):
            # Shots that start still and clean (where the first frames'
            # cadence does not tell the order: the stream's flags give it),
            # and one with noise that moves from the start.
            key, segments = [("garden", SHOTS["garden"][1]), ("yellow", SHOTS["yellow"][1]),
                             ("storm", [(30, "hold"), (90, "pan")]), ("wood", SHOTS["wood"][1])][i]
            shot = maker.shot(key, SHOTS[key][0], segments, *sd, noise_seed=0 if i < 3 else 84)
            units = []
            part = ClipMaker.film_part(shot, (2 * i) % 5, units)
            return maker.build(f"flags_{i:02d}_x264_mkv_tff_{key}", "flags", [part], "t", *sd,
                               codec="x264-first-bff", media=True)
        for i in range(4):
            tasks.append(lambda i=i: flagged(i))

    if "video" in groups:
        def film_video_film(film1, phase1, video, film2, phase2):
            """The fields of film, 30p video and film again, the first film cut
            at a frame's end (an even number of fields)."""
            units = []
            first = ClipMaker.film_part(film1, phase1, units)
            first = first[:len(first) - len(first) % 2]
            return [first, ClipMaker.progressive_part(video, units), ClipMaker.film_part(film2, phase2, units)]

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
            return maker.build("video_mixed_film_30p_film", "video", film_video_film(f1, 0, v, f2, 2), "t", *sd)

        def low_motion(codec):
            # A 30p insert that hardly moves (a slow creep under heavy sensor
            # noise, which alone makes the filter's two counts) between two
            # stretches of film.
            f1 = maker.shot("wings", *SHOTS["wings"], *sd, noise_seed=56)
            v = maker.shot("rain30", "RainDrops.jpg", [(97, "creep")], *sd, rate="30000/1001", noise_seed=57,
                           noise_strength=14)
            f2 = maker.shot("dune", *SHOTS["dune"], *sd, noise_seed=58)
            name = f"video_film_low_motion_30p_film_{'x264' if codec else 'lossless'}"
            return maker.build(name, "video", film_video_film(f1, 3, v, f2, 1), "t", *sd, codec=codec)

        def grainy_then_film():
            # 150 frames of 30p under heavy grain, whose counts reach the cap
            # at the size's threshold in the first frames, then film that
            # moves slowly.
            v = maker.shot("yellow30", "YellowFlower.jpg", [(150, "tremor")], *sd, rate="30000/1001", noise_seed=59,
                           noise_strength=100)
            f = maker.shot("dune", *SHOTS["dune"], *sd, noise_seed=58)
            units = []
            parts = [ClipMaker.progressive_part(v, units), ClipMaker.film_part(f, 4, units)]
            return maker.build("video_grainy_30p_then_film", "video", parts, "t", *sd)
        tasks += [interlaced, progressive30, mixed, lambda: low_motion(None), lambda: low_motion("x264"),
                  grainy_then_film]

    # Shots first, one task each, so that two clips never make the same shot.
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        return list(pool.map(lambda task: task(), tasks))
