"""The systems: the cadenzo command in each of its cadence modes, FFmpeg's
fieldmatch with decimate, and pullup, and in GStreamer pipelines the cadenzo
element and GStreamer's ivtc; each run on a clip, its output frames read as
they come and scored."""

import os
import subprocess
import time

from accuracy.frames import read_y4m_stream
from accuracy.score import field_units, score_run


def cadenzo_modes(cadenzo):
    help_text = subprocess.run([cadenzo, "--help"], capture_output=True, text=True).stdout
    if "--cadence" in help_text:
        modes = [("cadenzo --cadence track", ["--cadence", "track"]),
                 ("cadenzo --cadence filter", ["--cadence", "filter"])]
        if "vfr" in help_text:
            modes.append(("cadenzo --rate vfr", ["--cadence", "track", "--rate", "vfr"]))
        return modes
    return [("cadenzo (defaults)", [])]


# The GStreamer systems, by name: the element and its settings.
GSTREAMER_SYSTEMS = {"cadenzo element (GStreamer)": ["cadenzo", "rate=24"], "ivtc (GStreamer)": ["ivtc"]}


def gstreamer_pipeline(clip, element):
    # y4mdec says "interleaved" and leaves the header's order out; the
    # caps get it back, as a decoder gives the stream's order.
    order = {"t": "top-field-first", "b": "bottom-field-first"}.get(clip.header_order)
    caps = ["!", "capssetter", f"caps=video/x-raw,field-order={order}"] if order else []
    return (["gst-launch-1.0", "-q", "filesrc", f"location={clip.path}", "!", "y4mdec"] + caps + ["!"] + element +
            ["!", "y4menc", "!", "fdsink", "fd=1"])


def gstreamer_environment(cadenzo):
    """The element's plug-in beside the command's build."""
    env = dict(os.environ)
    env["GST_PLUGIN_PATH"] = os.path.join(os.path.dirname(cadenzo), "gstreamer")
    env["CADENZO_COMMAND"] = cadenzo
    return env


def system_command(system, clip, cadenzo, cadenzo_args):
    if system in GSTREAMER_SYSTEMS:
        return gstreamer_pipeline(clip, GSTREAMER_SYSTEMS[system])
    path = clip.media or clip.path
    ffmpeg = ["ffmpeg", "-v", "error", "-nostdin", "-i", path]
    tail = ["-fps_mode", "passthrough", "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", "-"]
    order = {"t": "tff", "b": "bff"}[clip.order] if clip.true_header else "auto"
    if system == "fieldmatch+decimate":
        return ffmpeg + ["-vf", f"fieldmatch=order={order},decimate"] + tail
    if system == "pullup":
        return ffmpeg + ["-vf", "pullup"] + tail
    return [cadenzo, "--quiet", "--rate", "24"] + cadenzo_args + [path, "-"]


def run_system(system, clip, cadenzo, cadenzo_args, measure_psnr):
    command = system_command(system, clip, cadenzo, cadenzo_args)
    start = time.perf_counter()
    env = gstreamer_environment(cadenzo) if system in GSTREAMER_SYSTEMS else None
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    outputs = []
    for size, frame in read_y4m_stream(proc.stdout):
        if size != (clip.width, clip.height):
            raise RuntimeError(f"{system} on {clip.name}: output of another size {size}")
        outputs.append(field_units(clip, frame, measure_psnr))
    err = proc.stderr.read().decode(errors="replace")
    if proc.wait() != 0:
        raise RuntimeError(f"{' '.join(command)} failed: {err}")
    seconds = time.perf_counter() - start
    o = score_run(clip, outputs, measure_psnr)
    o.seconds = seconds
    return o
