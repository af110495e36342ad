"""Frames: Y4M files and streams of 4:2:0 8-bit frames, their fields (hashed
to name what they show), weaving two frames' fields, and the luma PSNR."""

import hashlib
import math
import os
import threading
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    try:
        import audioop  # C speed for the PSNR (Python 3.12 and older)
    except ImportError:  # pragma: no cover
        audioop = None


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


def _signed_luma(luma):
    return audioop.mul(audioop.lin2lin(audioop.bias(luma, 1, -128), 1, 4), 4, 1 / 256)


def luma_mse(a, b):
    if audioop is not None:
        d = audioop.add(_signed_luma(a), audioop.mul(_signed_luma(b), 4, -1.0), 4)
        return (audioop.rms(d, 4) / 65536) ** 2
    return sum((p - q) ** 2 for p, q in zip(a, b)) / len(a)


def psnr(mse):
    return 99.0 if mse <= 0 else min(99.0, 10 * math.log10(255 * 255 / mse))
