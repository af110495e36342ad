"""`cadenzo review`'s server: its address and token, what it refuses, and
that it goes on after bad requests."""

import os
import signal
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import review_fixture as fx  # noqa: E402


def raw(port, data):
    """Sends bytes as they are; the first line of the answer."""
    with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
        s.sendall(data)
        answer = b""
        while b"\r\n" not in answer:
            chunk = s.recv(4096)
            if not chunk:
                break
            answer += chunk
        return answer.split(b"\r\n")[0].decode("latin-1")


def listening_ports(pid):
    """The TCP ports the process listens on, as (address hex, port)."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                local, state, inode = fields[1], fields[3], fields[9]
                if state == "0A" and inode in inodes:
                    address, port = local.split(":")
                    found.append((address, int(port, 16)))
    return found


class ReviewServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = fx.scratch()
        cls.clip = fx.make_clip(cls.folder.name)
        cls.review = fx.Review([cls.clip])

    @classmethod
    def tearDownClass(cls):
        status, err = cls.review.stop()
        cls.folder.cleanup()
        assert status == 0, err

    def test_listens_on_the_loopback_alone(self):
        self.assertEqual(listening_ports(self.review.process.pid), [("0100007F", self.review.port)])

    def test_refuses_every_request_without_the_token(self):
        other = "0" * 32 if self.review.token != "0" * 32 else "1" * 32
        for path in ["/", "/page.js", "/page.css", "/api/state", "/api/version", "/api/overview.svg",
                     "/api/picture?frame=3&kind=input&fmt=png", "/api/planes?frame=3"]:
            for query in ["", "t=" + other, "t=" + self.review.token[:-1]]:
                full = path + (("&" if "?" in path else "?") + query if query else "")
                status, body = self.review.get(full, token=False)
                self.assertEqual(status, 403, full)
                self.assertNotIn(b"frame", body.lower().replace(b"forbidden", b""))
        for method in ["POST"]:
            for path in ["/api/edit?key=s&frame=7", "/api/save", "/api/quit"]:
                status, _ = self.review.get(path, token=False, method=method, data=b"")
                self.assertEqual(status, 403, path)
        # The token in its header serves as well; another Host does not.
        status, _ = self.review.get("/api/version", token=False, headers={"X-Cadenzo-Token": self.review.token})
        self.assertEqual(status, 200)
        status, _ = self.review.get("/api/version", headers={"Host": "evil.example:%d" % self.review.port})
        self.assertEqual(status, 403)
        self.assertEqual(self.review.post("/api/edit?key=u&frame=0")[0], 200)  # nothing was changed

    def test_bad_requests_get_an_error_and_the_server_goes_on(self):
        port = self.review.port
        tok = self.review.token
        cases = [
            b"GARBAGE\r\n\r\n",
            b"GET / HTTP/9.9\r\nHost: 127.0.0.1\r\n\r\n" + b"\x00\xff" * 8,
            b"GET /" + b"a" * 20000 + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
            b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + b"b" * 20000 + b"\r\n\r\n",
            b"POST /api/save?t=" + tok.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: 100000000\r\n\r\n"
            % port + b"x" * 65536,
        ]
        for data in cases:
            line = raw(port, data)
            self.assertRegex(line, r"^(HTTP/1\.1 (4\d\d)|)", data[:40])
            self.assertFalse(line.startswith("HTTP/1.1 2"), data[:40])
            self.assertEqual(self.review.get("/api/version")[0], 200, "after %r" % data[:40])
        for path in ["/api/picture?frame=-1&kind=input&fmt=png", "/api/picture?frame=40&kind=input&fmt=png",
                     "/api/picture?frame=abc&kind=input&fmt=png", "/api/picture?frame=3&kind=../../etc/passwd&fmt=png",
                     "/api/picture?frame=3&kind=input&fmt=gif", "/api/picture?frame=3&kind=input&fmt=png&shrink=0",
                     "/api/picture?frame=99999999999999999999&kind=input&fmt=png", "/api/planes?frame=x"]:
            status, _ = self.review.get(path)
            self.assertEqual(status, 400, path)
        for path in ["/../../../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/api/../../etc/passwd", "/index.html"]:
            status, body = self.review.get(path)
            self.assertIn(status, (400, 404), path)
            self.assertNotIn(b"root:", body)
        self.assertEqual(self.review.post("/api/edit?key=x&frame=3")[0], 400)
        self.assertEqual(self.review.post("/api/edit?key=s&frame=40")[0], 400)
        self.assertEqual(self.review.get("/api/state")[0], 200)

    def test_pictures_are_png_and_jpeg_and_a_dropped_frame_has_no_output(self):
        for kind in ["input", "top", "bottom", "output"]:
            status, body = self.review.get("/api/picture?frame=3&kind=%s&fmt=png" % kind)
            self.assertEqual(status, 200, kind)
            self.assertEqual(body[:8], b"\x89PNG\r\n\x1a\n", kind)
        status, body = self.review.get("/api/picture?frame=3&kind=output&fmt=jpg&shrink=4")
        self.assertEqual((status, body[:2]), (200, b"\xff\xd8"))
        # The clip's phase is 1: frame 1 of each group is the one dropped.
        self.assertEqual(self.review.get("/api/picture?frame=6&kind=output&fmt=png")[0], 404)
        self.assertEqual(self.review.get("/api/planes?frame=6")[0], 404)


class ReviewCommandLine(unittest.TestCase):
    def test_refusals_are_one_line_and_a_usage_status(self):
        with fx.scratch() as folder:
            clip = fx.make_clip(folder)
            with open(clip, "rb") as f:
                before = f.read()
            link = os.path.join(folder, "link.csv")
            os.link(clip, link)
            stats = os.path.join(folder, "stats.csv")
            with open(stats, "w") as f:
                f.write("frame,selfFit,prevFit,measured,used,phase,output\n0,0,0,whole,whole,1,kept\n")
            for args, words in [
                (["--overrides", link, clip], "--overrides"),
                (["-", ], "standard input"),
                (["--stats", os.path.join(folder, "s.csv"), clip], "--stats"),
                (["--port", "70000", clip], "--port"),
                ([], "missing INPUT"),
                (["--overrides", stats, clip], "holds 'selfFit'"),
                ([clip, os.path.join(folder, "out.y4m")], "one INPUT"),
                ([os.path.join(folder, "missing.y4m")], "missing.y4m"),
            ]:
                run = subprocess.run([fx.COMMAND, "review"] + args, capture_output=True, text=True, timeout=60,
                                     stdin=subprocess.DEVNULL)
                self.assertNotEqual(run.returncode, 0, args)
                self.assertEqual(run.stdout, "", args)
                self.assertEqual(len(run.stderr.strip().splitlines()), 1, run.stderr)
                self.assertIn(words, run.stderr, args)
            with open(clip, "rb") as f:
                self.assertTrue(f.read() == before, "the input was written")
            with open(stats) as f:
                self.assertIn("selfFit", f.read())

    def test_ctrl_c_stops_it_and_names_what_is_not_saved(self):
        with fx.scratch() as folder:
            clip = fx.make_clip(folder)
            review = fx.Review([clip])
            self.assertEqual(review.post("/api/edit?key=d&frame=3")[0], 200)
            review.process.send_signal(signal.SIGINT)
            _, err = review.process.communicate(timeout=30)
            self.assertEqual(review.process.returncode, 0, err)
            self.assertIn("not saved in " + os.path.join(folder, "telecined.overrides.csv"), err)
            self.assertFalse(os.path.exists(os.path.join(folder, "telecined.overrides.csv")))

    def test_a_post_without_a_body_is_taken_and_quit_stops_it(self):
        with fx.scratch() as folder:
            review = fx.Review([fx.make_clip(folder)])
            # No Content-Length and no chunks: no body, as HTTP has it.
            for path in ["/api/edit?key=d&frame=3&t=", "/api/quit?t="]:
                request = "POST %s%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % (path, review.token, review.port)
                self.assertEqual(raw(review.port, request.encode()), "HTTP/1.1 200 OK", path)
            try:
                _, err = review.process.communicate(timeout=30)
            except subprocess.TimeoutExpired:
                review.process.kill()
                review.process.communicate()
                self.fail("a bare POST /api/quit did not stop the server")
            self.assertEqual(review.process.returncode, 0, err)

    def test_a_given_port_a_fresh_token_and_a_port_taken(self):
        with fx.scratch() as folder:
            clip = fx.make_clip(folder)
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                port = probe.getsockname()[1]
            first = fx.Review(["--port", str(port), clip])
            try:
                self.assertEqual(first.port, port)
                taken = subprocess.run([fx.COMMAND, "review", "--port", str(port), clip], capture_output=True,
                                       text=True, timeout=60)
                self.assertNotEqual(taken.returncode, 0)
                self.assertIn("cannot listen on 127.0.0.1:%d" % port, taken.stderr)
                second = fx.Review([clip, "--overrides", os.path.join(folder, "other.csv")])
                self.assertNotEqual(second.token, first.token)
                self.assertEqual(second.stop()[0], 0)
            finally:
                self.assertEqual(first.stop()[0], 0)


if __name__ == "__main__":
    unittest.main()
