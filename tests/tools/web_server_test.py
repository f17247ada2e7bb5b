"""principal03-web against names that lead out of its page folder, idle connections and load.

A page folder holds the page's kinds of files beside a dotfile, a subfolder, a FIFO and links
pointing inside and outside it; raw requests (the server is asked exactly what a hostile
client sends) must be answered with the regular files of the folder only. Then requests
that never complete, and 1,000 idle connections from 127.0.0.1 while normal requests are
made: the server's threads, descriptors and memory must stay bounded and the requests be
answered. And a folder swapped for a link while its file is served. Usage:
web_server_test.py SERVER
"""

import os
import resource
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SERVER = os.path.abspath(sys.argv[1])
del sys.argv[1]

INDEX = b"<!DOCTYPE html><title>page</title>\n"
SCRIPT = b"export const x = 1;\n"


def start(page, *options):
    server = subprocess.Popen([sys.executable, SERVER, "--port", "0", "--page", page, *options],
                              stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    if "http://127.0.0.1:" not in line:
        server.kill()
        raise AssertionError("the server printed %r" % line)
    return server, int(line.rsplit(":", 1)[1].strip("/\n"))


def ask(port, data, timeout=10):
    """Sends the bytes and reads the answer to its end: (status, headers, body)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        answer = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            answer += chunk
    head, _, body = answer.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    headers = dict(line.split(b": ", 1) for line in lines[1:] if b": " in line)
    return int(lines[0].split()[1]) if lines[0] else None, headers, body


def get(port, target):
    return ask(port, b"GET " + target + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")


def process_figures(pid):
    """Threads, open descriptors and resident kilobytes of a process."""
    with open("/proc/%d/status" % pid) as f:
        status = f.read()
    field = lambda name: int(next(l for l in status.splitlines() if l.startswith(name)).split()[1])
    return field("Threads:"), len(os.listdir("/proc/%d/fd" % pid)), field("VmRSS:")


class Folder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        root = cls.scratch.name
        page = cls.page = os.path.join(root, "page")
        os.makedirs(os.path.join(page, "sub", "deeper"))
        os.makedirs(os.path.join(root, "outside"))
        files = {"index.html": INDEX, "page.js": SCRIPT, ".hidden": b"dotfile\n",
                 "sub/file.txt": b"in a subfolder\n", "sub/.git": b"dot in a subfolder\n",
                 "../secret.txt": b"outside the page\n", "../outside/other.txt": b"outside\n"}
        for name, data in files.items():
            with open(os.path.join(page, name), "wb") as f:
                f.write(data)
        os.symlink("../secret.txt", os.path.join(page, "out.txt"))
        os.symlink(os.path.join(root, "outside"), os.path.join(page, "outdir"))
        os.symlink("page.js", os.path.join(page, "in.js"))
        os.symlink(".hidden", os.path.join(page, "visible"))
        os.symlink("sub", os.path.join(page, "sublink"))
        os.symlink("/", os.path.join(page, "root"))
        os.mkfifo(os.path.join(page, "fifo"))
        cls.server, cls.port = start(page, "--timeout", "2")

    @classmethod
    def tearDownClass(cls):
        cls.server.kill()
        cls.server.wait()
        cls.server.stdout.close()
        cls.scratch.cleanup()

    def test_only_regular_files_inside_the_folder(self):
        served = {b"/": INDEX, b"/index.html": INDEX, b"/page.js": SCRIPT, b"/in.js": SCRIPT,
                  b"/sub/file.txt": b"in a subfolder\n", b"/sublink/file.txt": b"in a subfolder\n",
                  b"/page.js?v=2": SCRIPT, b"/%70age.js": SCRIPT}
        refused = [b"/sub", b"/sub/", b"/sub/deeper/", b"/sublink/", b"/.hidden", b"/sub/.git",
                   b"/visible", b"/out.txt", b"/outdir/other.txt", b"/root/etc/passwd",
                   b"/../secret.txt", b"/%2e%2e/secret.txt", b"/sub/..%2f..%2fsecret.txt",
                   b"/sub/../page.js", b"//page.js", b"/fifo", b"/missing", b"/page.js%00",
                   b"page.js", b"http://127.0.0.1/page.js", b"*"]
        for target, body in served.items():
            with self.subTest(target=target):
                status, headers, got = get(self.port, target)
                self.assertEqual((status, got), (200, body))
                self.assertEqual(headers[b"Content-Length"], str(len(body)).encode())
        for target in refused:
            with self.subTest(target=target):
                status, _, got = get(self.port, target)
                self.assertEqual(status, 404)
                self.assertNotIn(b"outside", got)
                self.assertNotIn(b"dotfile", got)
                self.assertNotIn(b"file.txt", got)

    def test_types_methods_and_malformed_requests(self):
        self.assertEqual(get(self.port, b"/page.js")[1][b"Content-Type"], b"text/javascript; charset=utf-8")
        self.assertEqual(get(self.port, b"/")[1][b"Content-Type"], b"text/html; charset=utf-8")
        status, headers, body = ask(self.port, b"HEAD /page.js HTTP/1.1\r\n\r\n")
        self.assertEqual((status, headers[b"Content-Length"], body), (200, b"%d" % len(SCRIPT), b""))
        for request, want in [(b"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405),
                              (b"DELETE /page.js HTTP/1.1\r\n\r\n", 405),
                              (b"GET /\r\n\r\n", 400), (b"\x16\x03\x01\x00\r\n\r\n", 400),
                              (b"GET /\xe9 HTTP/1.1\r\n\r\n", 400), (b"GET /%ff HTTP/1.1\r\n\r\n", 400),
                              (b"GET / HTTP/1.1\r\nX: " + b"a" * 20000 + b"\r\n\r\n", 431)]:
            with self.subTest(request=request[:30]):
                self.assertEqual(ask(self.port, request)[0], want)
        self.assertTrue(os.path.exists(os.path.join(self.page, "page.js")))

    def test_a_request_that_never_completes_is_closed(self):
        # Half a request line, then a trickle of one byte a second: the time limit is for the
        # whole request, not for each byte.
        for trickle in (False, True):
            with self.subTest(trickle=trickle), \
                    socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
                started = time.monotonic()
                s.sendall(b"GET /page.js HT")
                answer = b""
                while True:
                    if trickle:
                        try:
                            s.send(b"X")
                        except OSError:
                            break
                    try:
                        chunk = s.recv(4096)
                    except socket.timeout:
                        chunk = None
                    if not chunk:
                        break
                    answer += chunk
                    if trickle:
                        time.sleep(1)
                self.assertLess(time.monotonic() - started, 6)
                self.assertTrue(answer == b"" or answer.startswith(b"HTTP/1.1 408"), answer[:40])


class Swapped(unittest.TestCase):
    def test_a_folder_swapped_for_a_link_while_served(self):
        # A folder of the page swapped for a link to one outside, and back, as fast as it
        # goes, while its file is asked for: the answer is the file inside or a refusal,
        # never the file outside (a name resolved before a folder on its way was swapped
        # must not lead through the link then).
        with tempfile.TemporaryDirectory() as root:
            page, outside = os.path.join(root, "page"), os.path.join(root, "outside")
            for folder, text in ((os.path.join(page, "sub"), b"inside\n"), (outside, b"outside\n")):
                os.makedirs(folder)
                with open(os.path.join(folder, "f.txt"), "wb") as f:
                    f.write(text)
            with open(os.path.join(page, "index.html"), "wb") as f:
                f.write(INDEX)
            server, port = start(page)
            stop = threading.Event()

            def swap():
                sub, aside, link = (os.path.join(page, "sub"), os.path.join(root, "aside"),
                                    os.path.join(root, "link"))
                while not stop.is_set():
                    os.rename(sub, aside)
                    os.symlink(outside, link)
                    os.rename(link, sub)
                    os.unlink(sub)
                    os.rename(aside, sub)

            swapper = threading.Thread(target=swap)
            swapper.start()
            answers = {}
            try:
                deadline = time.monotonic() + 4
                while time.monotonic() < deadline:
                    status, _, body = get(port, b"/sub/f.txt")
                    answers[status, body if status == 200 else b""] = \
                        answers.get((status, body if status == 200 else b""), 0) + 1
            finally:
                stop.set()
                swapper.join()
                server.kill()
                server.wait()
                server.stdout.close()
            print("a folder swapped for a link while served: %s" % answers)
            self.assertEqual(set(answers) - {(200, b"inside\n"), (404, b"")}, set())
            self.assertGreater(sum(answers.values()), 100)


class Load(unittest.TestCase):
    def test_a_thousand_idle_connections(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))
        with tempfile.TemporaryDirectory() as page:
            with open(os.path.join(page, "index.html"), "wb") as f:
                f.write(INDEX)
            # A time limit longer than the test, so that only the bound on connections acts.
            server, port = start(page, "--timeout", "120", "--connections", "256")
            idle = []
            try:
                get(port, b"/")
                threads_before, _, rss_before = process_figures(server.pid)
                answered, slowest = 0, 0.0
                for i in range(1000):
                    s = socket.create_connection(("127.0.0.1", port), timeout=10)
                    s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")  # never ended
                    idle.append(s)
                    if i % 50 == 49:
                        started = time.monotonic()
                        status, _, body = get(port, b"/")
                        slowest = max(slowest, time.monotonic() - started)
                        answered += (status, body) == (200, INDEX)
                time.sleep(0.5)
                threads, descriptors, rss = process_figures(server.pid)
                print("1000 idle connections: %d normal requests of 20 answered (slowest %.3f s); "
                      "server threads %d (before %d), descriptors %d, resident %d kB (before %d kB)"
                      % (answered, slowest, threads, threads_before, descriptors, rss, rss_before))
                self.assertEqual(answered, 20)
                self.assertLess(slowest, 5)
                self.assertLessEqual(threads, threads_before + 2)
                self.assertLess(descriptors, 256 + 32)
                self.assertLess(rss - rss_before, 32 * 1024)
                # The connections past the bound were closed, the newest kept.
                closed = 0
                for s in idle:
                    s.setblocking(False)
                    try:
                        closed += s.recv(1) == b""
                    except BlockingIOError:
                        pass
                    except ConnectionError:
                        closed += 1
                self.assertGreaterEqual(closed, 1000 - 256)
                self.assertEqual(get(port, b"/")[0], 200)
            finally:
                for s in idle:
                    s.close()
                server.kill()
                server.wait()
                server.stdout.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
