#!/usr/bin/env python3
"""Writes the seed corpus of the media fuzz target into fuzz/corpus/media/.

The small real streams of the media tests (tests/command/media/streams/:
MPEG-2 and H.264 with soft pulldown in .vob, .ts, .mkv and .mp4 with sound,
a SubRip subtitle, hard telecine in .ts and FFV1 in .nut), each behind a few
choices of the first byte (see media_fuzz.cpp).
"""
import hashlib
import os

HERE = os.path.dirname(os.path.abspath(__file__))
STREAMS = os.path.join(HERE, "..", "tests", "command", "media", "streams")
CORPUS = os.path.join(HERE, "corpus", "media")

# Rate 24 tracked, film read as film, the sound kept and FFV1 out; rate 20
# from a pipe with --strict.
CHOICES = [0x01 | 0x04 | 0x08 | 0x10 | 0x80, 0x02 | 0x20 | 0x40]


def main():
    os.makedirs(CORPUS, exist_ok=True)
    for name in os.listdir(CORPUS):
        os.remove(os.path.join(CORPUS, name))
    for name in sorted(os.listdir(STREAMS)):
        if name.endswith(".sh"):
            continue
        with open(os.path.join(STREAMS, name), "rb") as stream:
            data = stream.read()
        for choice in CHOICES:
            seed = bytes([choice]) + data
            with open(os.path.join(CORPUS, hashlib.sha1(seed).hexdigest()), "wb") as out:
                out.write(seed)


if __name__ == "__main__":
    main()
