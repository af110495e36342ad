"""The shots: a photograph moved as a camera would, by FFmpeg's zoompan, with
temporal sensor-like noise; each a Y4M camera sequence."""

import os
import subprocess

PHOTO_DIR = "/usr/share/backgrounds/mate/nature"

# A shot: a photograph and its camera motion, as segments of frames. Kinds:
# hold (still), creep (0.5 source pixels a frame: nearly static), pan (3),
# fast (14), zoomin / zoomout, jitter (hand-held), tremor (a resting hand);
# for film where everything moves: whip (a 40-pixel pan), zoomfast (a zoom of
# 2% a frame).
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
         "zoomin": 0.0, "zoomout": 0.0, "whip": 40.0, "zoomfast": 6.0}
JITTER = {"jitter": 6.0, "tremor": 1.5}
ZOOM_RATE = {"zoomin": 0.0025, "zoomout": -0.0025, "zoomfast": 0.02}
# Film where every part of the picture changes from one film frame to the next.
MOTION_SHOTS = {
    "woodzoom": ("Wood.jpg", [(60, "zoomfast"), (60, "whip")]),
    "rainwhip": ("RainDrops.jpg", [(60, "whip"), (60, "zoomfast")]),
    "dunewhip": ("Dune.jpg", [(120, "whip")]),
    "flowerzoom": ("FreshFlower.jpg", [(120, "zoomfast")]),
    # Dense animation: a field of one-pixel cells that all change every frame.
    "life": ("lavfi:life=s=720x480:mold=10:ratio=0.3:seed=5:death_color=#202020:life_color=#e0e0e0", [(120, "hold")]),
    "lifesoft": ("lavfi:life=s=720x480:mold=25:ratio=0.5:seed=9:death_color=#303030:life_color=#c0c0c0,"
                 "gblur=sigma=0.6", [(120, "hold")]),
}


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


# The strength of the sensor noise's luma (FFmpeg's noise filter, temporal).
DEFAULT_NOISE = 5


def make_shot(path, photo, segments, width, height, rate, noise_seed, rate_scale=1, noise_strength=DEFAULT_NOISE):
    """A camera sequence as Y4M: the photograph moved, with noise (seed > 0)
    of the given luma strength."""
    if photo.startswith("lavfi:"):
        # A generated source, moved by nothing but itself.
        frames = sum(length for length, _ in segments) * rate_scale
        tmp = path + ".part"
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        photo[len("lavfi:"):].replace("life=", f"life=r={rate}:", 1) + ",format=yuv420p",
                        "-frames:v", str(frames), "-s", f"{width}x{height}", "-f", "yuv4mpegpipe", tmp], check=True)
        os.replace(tmp, path)
        return
    z, x, y, frames = motion_expressions(segments, rate_scale)
    big_w, big_h = (2400, 1600) if width * 9 != height * 16 else (3200, 1800)
    graph = (f"scale={big_w}:{big_h}:force_original_aspect_ratio=increase,crop={big_w}:{big_h},"
             f"zoompan=z='{z}':x='{x}':y='{y}':d=1:s={width}x{height}:fps={rate},format=yuv420p")
    if noise_seed:
        graph += f",noise=c0s={noise_strength}:c0f=t:c1s=3:c1f=t:c2s=3:c2f=t:all_seed={noise_seed}"
    tmp = path + ".part"
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-loop", "1", "-framerate", rate,
                    "-i", os.path.join(PHOTO_DIR, photo), "-vf", graph, "-frames:v", str(frames),
                    "-f", "yuv4mpegpipe", tmp], check=True)
    os.replace(tmp, path)
