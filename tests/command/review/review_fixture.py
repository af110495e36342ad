"""What the review tests share: a telecined clip made by the command's demo,
and `cadenzo review` started on it, its address read from its first line."""

import os
import re
import select
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

COMMAND = os.environ.get("CADENZO_COMMAND", "cadenzo")
ADDRESS = re.compile(r"^http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]{32})$")


def make_clip(folder):
    """The demo's 40-frame 720x480 3:2 clip, its frame 7 a striped one."""
    subprocess.run([COMMAND, "demo", folder], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return os.path.join(folder, "telecined.y4m")


class Review:
    """`cadenzo review ARGS`, running until stop()."""

    def __init__(self, args, timeout=60):
        self.process = subprocess.Popen([COMMAND, "review"] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        line = self.process.stdout.readline().strip() if ready else ""
        match = ADDRESS.match(line)
        if not match:
            self.process.kill()
            raise AssertionError("no address on the first line: %r, %s" % (line, self.process.stderr.read()))
        self.url = line
        self.port = int(match.group(1))
        self.token = match.group(2)
        self.base = "http://127.0.0.1:%d" % self.port

    def get(self, path, token=True, method="GET", data=None, headers=None):
        """(status, body bytes) of a request to PATH (with the token unless told)."""
        if token:
            path += ("&" if "?" in path else "?") + "t=" + self.token
        request = urllib.request.Request(self.base + path, method=method, data=data, headers=headers or {})
        try:
            with urllib.request.urlopen(request, timeout=30) as answer:
                return answer.status, answer.read()
        except urllib.error.HTTPError as error:
            return error.code, error.read()

    def post(self, path):
        return self.get(path, method="POST", data=b"")

    def stop(self):
        """Asks the page's quit; returns (exit status, standard error)."""
        if self.process.poll() is None:
            try:
                self.post("/api/quit")
            except (urllib.error.URLError, ConnectionError):
                pass
        try:
            _, err = self.process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            _, err = self.process.communicate()
        return self.process.returncode, err


def y4m_frames(path, frame_bytes):
    """The frames of a Y4M file of plain FRAME lines."""
    with open(path, "rb") as f:
        data = f.read()
    at = data.index(b"\n") + 1
    frames = []
    while at < len(data):
        assert data[at:at + 6] == b"FRAME\n", "not a plain FRAME line at %d" % at
        frames.append(data[at + 6:at + 6 + frame_bytes])
        at += 6 + frame_bytes
    return frames


def scratch():
    return tempfile.TemporaryDirectory(prefix="cadenzo-review-")


def wait_for(condition, timeout=20, what="a condition"):
    end = time.time() + timeout
    while time.time() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)
