"""The http. module against real peers on 127.0.0.1; run by http_test.sh.

Servers are scripts run in the background on a port the system chooses (port 0; the script's
"Server listening" line names it). Every wait has a deadline and every process is ended by its pid.
Prints "FAIL name (line L): reason" per failure and "N passed, M failed" (cases.py); exits 1
when a case failed.
"""

import http.client
import json
import os
import pty
import random
import re
import select
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

from cases import case, expect, finish  # beside this file

MARROW = sys.argv[1]
WORK = tempfile.mkdtemp(prefix="marrow_http_")
WAIT = 10.0  # seconds for anything that should be quick


def error_line(message):
    return f"\x1b[31m[\x1b[91mERROR\x1b[31m]\x1b[0m {message}\n"


def write(name, data):
    path = os.path.join(WORK, name)
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)
    return path


def run_script(source, timeout=WAIT):
    """Runs a script to its end: (stdout, stderr) as text."""
    path = write("client.mw", source)
    done = subprocess.run([MARROW, path], cwd=WORK, capture_output=True, timeout=timeout)
    return done.stdout.decode(), done.stderr.decode()


class Served:
    """A script that ends in http.serve, running in the background."""

    def __init__(self, source, name="server.mw"):
        path = write(name, source)
        self.proc = subprocess.Popen([MARROW, path], cwd=WORK, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.out = b""
        deadline = time.monotonic() + WAIT
        while not re.search(rb"Server listening on http://localhost:(\d+)\n", self.out):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.proc.stdout], [], [], max(0.0, left))
            chunk = os.read(self.proc.stdout.fileno(), 4096) if ready else b""
            if not chunk:
                self.stop()
                raise AssertionError(f"no listening line, stdout {self.out!r}")
            self.out += chunk
        self.port = int(re.search(rb"localhost:(\d+)", self.out).group(1))

    def alive(self):
        return self.proc.poll() is None

    def descriptors(self):
        return len(os.listdir(f"/proc/{self.proc.pid}/fd"))

    def stop(self):
        """Ends the server by its pid; returns what it wrote to standard error."""
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGKILL)
        self.proc.wait(timeout=WAIT)
        err = self.proc.stderr.read()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return err


def connect(port, timeout=WAIT):
    return socket.create_connection(("127.0.0.1", port), timeout=timeout)


def read_all(sock):
    data = b""
    while True:
        chunk = sock.recv(65536)
        if not chunk:
            return data
        data += chunk


def exchange(port, request, shut=False):
    """Sends request bytes, then reads until the server closes."""
    with connect(port) as sock:
        sock.sendall(request)
        if shut:
            sock.shutdown(socket.SHUT_WR)
        return read_all(sock)


def page(body):
    body = body.encode() if isinstance(body, str) else body
    head = f"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: {len(body)}\r\n\r\n"
    return head.encode() + body


NOT_FOUND = b"HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\nNot Found"

# ---------------------------------------------------------------------------------------------
# The server

CONTROL = "".join(chr(c) for c in range(32)) + "\"\\\x7f é ✓"
write("control.txt", CONTROL)
BIG = b"<p>" + b"x" * (32 << 20) + b"</p>"
write("big.html", BIG)
write("hello.html", "<h1>Hello ✓</h1>\n")

SITE = """use http
http.page("/", "<h1>Hi</h1>")
http.page("/n", 42)
http.page("/n", "second registration")
http.page("/?x=1", "query")
http.page("/\u00e9", "accent")
http.page("/\ufffd", "replaced")
http.page("/hello", http.template("hello.html"))
http.page("/big", http.template("big.html"))
let big = 100000000000000000000.0
let inf = big * big * big * big * big * big * big * big * big * big * big * big * big * big * big * big
let text = http.template("control.txt")
let data = {"numbers": [1, -2, 2.5, 3.0], "odd": [inf, 0 - inf, inf - inf, null, true, false], "k\\t\\"\\\\\\n\\r": text}
http.page("/json", http.json(data))
http.serve(0)
print("never")
"""

server = Served(SITE)
baseline_fds = server.descriptors()


@case("the console lines of serve")
def _():
    expect("stdout", server.out, f"Starting HTTP server on port 0\nServer listening on "
                                 f"http://localhost:{server.port}\n".encode())


EXACT = [
    ("a page", b"GET / HTTP/1.1\r\nHost: x\r\n\r\n", page("<h1>Hi</h1>")),
    ("no page: the 80-byte 404", b"GET /missing HTTP/1.1\r\n\r\n", NOT_FOUND),
    ("a query is part of the path", b"GET /?x=2 HTTP/1.1\r\n\r\n", NOT_FOUND),
    ("the same path twice serves the first", b"GET /n HTTP/1.1\r\n\r\n", page("42")),
    ("HEAD gets the body too", b"HEAD / HTTP/1.1\r\n\r\n", page("<h1>Hi</h1>")),
    ("any method", b"BREW /n\r\n\r\n", page("42")),
    ("one word asks for /", b"GET", page("<h1>Hi</h1>")),
    ("runs of white space", b" \t GET \t\r\n /n HTTP/1.1", page("42")),
    ("no-break space separates", "GET\u00a0/n\u3000HTTP/1.1".encode(), page("42")),
    ("line separator separates", "GET\u2028/n".encode(), page("42")),
    ("unit separator is no white space", b"GET\x1f/n", page("<h1>Hi</h1>")),
    ("an UTF-8 path", "GET /\u00e9 HTTP/1.1\r\n\r\n".encode(), page("accent")),
    ("an invalid byte becomes U+FFFD", b"GET /\xff HTTP/1.1\r\n\r\n", page("replaced")),
    ("a cut character becomes one U+FFFD", b"GET /\xe2\x9c HTTP/1.1\r\n\r\n", page("replaced")),
    ("two invalid bytes are two U+FFFD", b"GET /\xff\xfe HTTP/1.1\r\n\r\n", NOT_FOUND),
    ("a template page", b"GET /hello HTTP/1.1\r\n\r\n", page("<h1>Hello ✓</h1>\n")),
    ("binary garbage", bytes(range(256)), NOT_FOUND),
    ("a NUL in the path", b"GET /\x00 HTTP/1.1\r\n\r\n", NOT_FOUND),
]


@case("responses byte for byte")
def _():
    for why, request, want in EXACT:
        expect(why, exchange(server.port, request), want)


@case("a connection that sends nothing and closes is answered as /")
def _():
    expect("response", exchange(server.port, b"", shut=True), page("<h1>Hi</h1>"))


@case("a request split over two sends is judged from the first")
def _():
    with connect(server.port) as sock:
        sock.sendall(b"GE")
        time.sleep(0.2)
        try:
            sock.sendall(b"T /n HTTP/1.1\r\n\r\n")
        except OSError:
            pass  # the server may have answered and shut down already
        expect("response", read_all(sock), page("<h1>Hi</h1>"))


@case("a request far beyond 1024 bytes is answered completely, not reset")
def _():
    for length in (1024, 1025, 5000, 300000):
        request = b"POST /n HTTP/1.1\r\nX-Pad: " + b"p" * length + b"\r\n\r\n"
        expect(f"{length} bytes of padding", exchange(server.port, request), page("42"))


@case("the JSON page is valid JSON")
def _():
    body = exchange(server.port, b"GET /json HTTP/1.1\r\n\r\n").split(b"\r\n\r\n", 1)[1]
    want = {"numbers": [1, -2, 2.5, 3], "odd": [None, None, None, None, True, False],
            "k\t\"\\\n\r": CONTROL}
    expect("decoded", json.loads(body.decode()), want)


@case("curl and http.client")
def _():
    url = f"http://127.0.0.1:{server.port}"
    got = subprocess.run(["curl", "-s", "-i", "--max-time", "10", f"{url}/hello"],
                         capture_output=True, timeout=WAIT).stdout
    expect("curl GET", got, page("<h1>Hello ✓</h1>\n"))
    got = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{size_download}",
                          "--max-time", "10", f"{url}/big"], capture_output=True,
                         timeout=WAIT).stdout
    expect("curl GET of a large page", got, f"200 {len(BIG)}".encode())
    conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=WAIT)
    for path, status, body in [("/", 200, b"<h1>Hi</h1>"), ("/missing", 404, b"Not Found")]:
        conn.request("GET", path)
        reply = conn.getresponse()
        expect(f"http.client {path}", (reply.status, reply.read()), (status, body))
        conn.close()
    conn.request("POST", "/n", body="x" * 5000)
    reply = conn.getresponse()
    expect("http.client POST with a body", (reply.status, reply.read()), (200, b"42"))
    conn.close()


@case("an idle client stalls no one and is closed after 5 s without an answer")
def _():
    idle = connect(server.port, timeout=WAIT)
    try:
        start = time.monotonic()
        expect("served meanwhile", exchange(server.port, b"GET /n HTTP/1.1\r\n\r\n"), page("42"))
        if time.monotonic() - start > 1.0:
            raise AssertionError("the other client waited for the idle one")
        got = read_all(idle)
        waited = time.monotonic() - start
        expect("answer to the idle client", got, b"")
        if not 4.0 <= waited <= 8.0:
            raise AssertionError(f"closed after {waited:.1f} s")
    finally:
        idle.close()


@case("a client that never reads a large page stalls no one and is dropped")
def _():
    slow = connect(server.port, timeout=WAIT)
    try:
        slow.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        slow.sendall(b"GET /big HTTP/1.1\r\n\r\n")
        time.sleep(0.3)
        start = time.monotonic()
        expect("served meanwhile", exchange(server.port, b"GET / HTTP/1.1\r\n\r\n"),
               page("<h1>Hi</h1>"))
        if time.monotonic() - start > 1.0:
            raise AssertionError("the other client waited for the slow one")
        time.sleep(6.5)  # past the 5 s without progress
        expect("open descriptors of the server", server.descriptors(), baseline_fds)
        got = b""
        try:
            got = read_all(slow)
        except ConnectionResetError:
            pass
        if len(got) >= len(page(BIG)):
            raise AssertionError("the whole page came through")
    finally:
        slow.close()


@case("clients that vanish mid-request or mid-response do not end the server")
def _():
    for request in (b"GET /big HTTP/1.1\r\n\r\n", b"GET /", b""):
        sock = connect(server.port)
        if request:
            sock.sendall(request)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        sock.close()  # with a zero linger time: a reset
    time.sleep(0.3)
    if not server.alive():
        raise AssertionError("the server died")
    expect("served after", exchange(server.port, b"GET /n HTTP/1.1\r\n\r\n"), page("42"))


@case("random garbage is answered and never ends the server")
def _():
    rng = random.Random(8)
    for _ in range(300):
        request = bytes(rng.randrange(256) for _ in range(rng.randrange(2000)))
        if exchange(server.port, request) not in (NOT_FOUND, page("<h1>Hi</h1>")):
            raise AssertionError(f"odd answer to {request[:40]!r}")
    if not server.alive():
        raise AssertionError("the server died")


@case("2000 sequential requests, none lost")
def _():
    for i in range(2000):
        path, want = (b"/n", page("42")) if i % 2 else (b"/missing", NOT_FOUND)
        expect(f"request {i}", exchange(server.port, b"GET " + path + b" HTTP/1.0\r\n\r\n"), want)


@case("eight clients at once, none lost")
def _():
    problems = []

    def client():
        for _ in range(150):
            got = exchange(server.port, b"GET /hello HTTP/1.1\r\n\r\n")
            if got != page("<h1>Hello ✓</h1>\n"):
                problems.append(got[:60])

    threads = [threading.Thread(target=client) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=60)
    expect("wrong or lost answers", problems, [])


@case("the client reads a marrow server's page")
def _():
    out, err = run_script(f'use http {{ get }}\nprint(get("http://127.0.0.1:{server.port}/n"))\n')
    expect("result", (out, err), (page("42").decode() + "\n", ""))


@case("no descriptor leaks")
def _():
    time.sleep(0.5)  # connections still draining close when their clients have gone
    expect("open descriptors of the server", server.descriptors(), baseline_fds)


@case("the server keeps running, standard error stays quiet")
def _():
    if not server.alive():
        raise AssertionError("the server ended")
    expect("stderr", server.stop(), b"")


@case("a stopped server's port can be bound again at once")
def _():
    first = Served('use http\nhttp.page("/", "one")\nhttp.serve(0)\n')
    port = first.port
    for _ in range(20):  # the server closes first: its side of each connection waits in TIME_WAIT
        exchange(port, b"GET / HTTP/1.1\r\n\r\n")
    first.stop()
    second = Served(f'use http\nhttp.page("/", "two")\nhttp.serve({port})\n')
    try:
        expect("answer of the new server", exchange(port, b"GET / HTTP/1.1\r\n\r\n"), page("two"))
    finally:
        second.stop()


@case("the port keeps its low 16 bits")
def _():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    wrapped = Served(f'use http\nhttp.page("/", "w")\nhttp.serve({65536 + port}.9)\n')
    try:
        expect("port", wrapped.port, port)
        expect("stdout", wrapped.out.split(b"\n")[0], f"Starting HTTP server on port {port}".encode())
        expect("answer", exchange(port, b"GET / HTTP/1.1\r\n\r\n"), page("w"))
    finally:
        wrapped.stop()


@case("a port in use gives the bind error and the script goes on")
def _():
    holder = socket.socket()
    holder.bind(("127.0.0.1", 0))
    holder.listen()
    try:
        port = holder.getsockname()[1]
        out, err = run_script(f'use http\nlet r = http.serve({port})\nprint("after")\n')
        expect("stdout", out, f"Starting HTTP server on port {port}\nafter\n")
        expect("stderr", err, error_line("Error in let statement for 'r': Failed to bind to port: "
                                         "Address already in use"))
    finally:
        holder.close()


@case("Ctrl-C in the REPL stops serving and gives the prompt back")
def _():
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.chdir(WORK)
            os.execve(MARROW, [MARROW], dict(os.environ, HOME=WORK, TERM="xterm"))
        finally:
            os._exit(127)
    out = b""

    def wait_for(pattern, start):
        nonlocal out
        deadline = time.monotonic() + WAIT
        while True:
            match = re.compile(pattern).search(out, start)
            if match:
                return match
            ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                raise AssertionError(f"no {pattern!r} in {out[start:][-300:]!r}")
            try:
                out += os.read(fd, 4096)
            except OSError:
                raise AssertionError(f"the REPL ended: {out[-300:]!r}")

    try:
        seen = wait_for(rb">>> ", 0).end()
        os.write(fd, b'use http\rhttp.page("/repl", "r")\rhttp.serve(0)\r')
        match = wait_for(rb"Server listening on http://localhost:(\d+)\r?\n", seen)
        port = int(match.group(1))
        expect("served", exchange(port, b"GET /repl HTTP/1.1\r\n\r\n"), page("r"))
        time.sleep(0.2)
        os.write(fd, b"\x03")
        seen = wait_for(rb">>> ", match.end()).end()
        try:
            socket.create_connection(("127.0.0.1", port), timeout=WAIT).close()
            raise AssertionError("the port still accepts connections")
        except ConnectionRefusedError:
            pass
        os.write(fd, b"print(6 * 7)\r")
        wait_for(rb"42", seen)
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(fd)


# ---------------------------------------------------------------------------------------------
# The client


class LocalServer:
    """A python3 server on 127.0.0.1 in a thread of its own: each accepted connection goes to
    handle(conn); close() stops it."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen()
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.running = True
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while self.running:
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            self.handle(conn)

    def close(self):
        self.running = False
        self.thread.join(timeout=WAIT)
        self.listener.close()


def read_request(conn):
    """A request head and the body its Content-Length announces, or what came before the close."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk
    head = data.split(b"\r\n\r\n", 1)[0]
    length = re.search(rb"Content-Length: (\d+)", head)
    want = len(head) + 4 + (int(length.group(1)) if length else 0)
    while len(data) < want:
        chunk = conn.recv(65536)
        if not chunk:
            break
        data += chunk
    return data


class Recorder(LocalServer):
    """Records each raw request and answers `reply` (bytes, or None to send endlessly)."""

    def __init__(self, reply):
        self.reply = reply
        self.requests = []
        super().__init__()

    def handle(self, conn):
        with conn:
            conn.settimeout(WAIT)
            try:
                self.requests.append(read_request(conn))
                if self.reply is None:
                    chunk = b"a" * 65536
                    while True:
                        conn.sendall(chunk)
                conn.sendall(self.reply)
            except OSError:
                pass


ANSWER = b"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\nX-Any: header\r\n\r\nno!"


def request(method, path, host, body=b""):
    return (f"{method} {path} HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode() + body


@case("client requests byte for byte, answers returned unchanged")
def _():
    recorder = Recorder(ANSWER)
    p = recorder.port
    cases = [
        (f'http.get("http://127.0.0.1:{p}/x")', request("GET", "/x", "127.0.0.1")),
        (f'http.get("127.0.0.1:{p}")', request("GET", "/", "127.0.0.1")),
        (f'http.get(" \\n http://127.0.0.1:+{p}/a/b?c=d#e \\t")',
         request("GET", "/a/b?c=d#e", "127.0.0.1")),
        (f'http.get("http://localhost:{p}/")', request("GET", "/", "localhost")),
        (f'http.post("http://127.0.0.1:{p}/p", 5)', request("POST", "/p", "127.0.0.1", b"5")),
        (f'http.post("http://127.0.0.1:{p}/p", "h\u00e9")',
         request("POST", "/p", "127.0.0.1", "h\u00e9".encode())),
        (f'http.send("http://127.0.0.1:{p}/d", "delete")', request("DELETE", "/d", "127.0.0.1")),
        (f'http.send("http://127.0.0.1:{p}/s", "stra\u00dfe", [1, 2])',
         request("STRASSE", "/s", "127.0.0.1", b"[1, 2]")),
    ]
    try:
        for call, want in cases:
            before = len(recorder.requests)
            out, err = run_script(f"use http\nprint({call})\n")
            expect(f"{call}: request", recorder.requests[before:], [want])
            expect(f"{call}: result", (out, err), (ANSWER.decode() + "\n", ""))
    finally:
        recorder.close()


@case("client errors, and nothing sent for a refused URL or method")
def _():
    recorder = Recorder(b"HTTP/1.1 200 OK\r\n\r\n\xff\xfe")
    p = recorder.port
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    closed_port = closed.getsockname()[1]
    closed.close()
    cases = [
        ('http.get("https://127.0.0.1:1/")', "Failed to connect to 127.0.0.1:1: Connection refused", 0),
        ('http.get()', "get requires a url", 0),
        ('http.post("x")', "post requires a url and body", 0),
        ('http.send("x")', "send requires url, method, and optionally body", 0),
        (f'http.get("http://127.0.0.1:{p}/a\\r\\nX-Evil: 1")',
         "URL must not contain spaces or control characters", 0),
        (f'http.get("http://127.0.0.1:{p}/a b")',
         "URL must not contain spaces or control characters", 0),
        (f'http.send("http://127.0.0.1:{p}/", "GET / HTTP/1.0\\r\\nX-Evil:")',
         "Method must not contain spaces or control characters", 0),
        (f'http.get("http://127.0.0.1:{closed_port}/")',
         f"Failed to connect to 127.0.0.1:{closed_port}: Connection refused", 0),
        ('http.get("http://no-such-host.invalid/")',
         "Failed to connect to no-such-host.invalid:80: ", 0),
        (f'http.get("http://127.0.0.1:{p}/")',
         "Failed to read response: stream did not contain valid UTF-8", 1),
    ]
    try:
        for call, message, requests in cases:
            before = len(recorder.requests)
            out, err = run_script(f"use http\nprint({call})\n")
            prefix = error_line(f"Error in expression: {message}")
            if message.endswith(": "):  # the resolver's own text follows
                if not err.startswith(prefix[:-1]):
                    raise AssertionError(f"{call}: stderr {err!r}")
            else:
                expect(f"{call}: stderr", err, prefix)
            expect(f"{call}: stdout", out, "")
            expect(f"{call}: requests received", len(recorder.requests) - before, requests)
    finally:
        recorder.close()


@case("a port that is not a plain number means port 80")
def _():
    try:
        socket.create_connection(("127.0.0.1", 80), timeout=1).close()
        return  # something serves port 80 here: the refusal below cannot be seen
    except OSError:
        pass
    for port_text in ("abc", "70000", "-1", "", "8080x", "++1"):
        out, err = run_script(f'use http\nprint(http.get("http://127.0.0.1:{port_text}/"))\n')
        expect(f"port {port_text!r}", err,
               error_line("Error in expression: Failed to connect to 127.0.0.1:80: Connection refused"))


class Misbehaving(LocalServer):
    """Reads a request head, then runs `act(conn, request)`; the connection is closed only when
    the test ends, so a client that waits for the close hangs."""

    def __init__(self, act, read=True):
        self.act, self.read = act, read
        self.conns = []
        super().__init__()

    def handle(self, conn):
        self.conns.append(conn)
        try:
            request = read_request(conn) if self.read else b""
            self.act(conn, request)
        except OSError:
            pass

    def close(self):
        super().close()
        for conn in self.conns:
            conn.close()


def drip(conn, _):
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n")
    while True:
        conn.sendall(b"x")
        time.sleep(0.1)


def endless(conn, _):
    while True:
        conn.sendall(b"a" * 65536)


CHUNKED = (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
           b"4;ext=1\r\nWiki\r\n6\r\npedia \r\n0\r\nX-Trailer: t\r\n\r\n")
SHORT = {"timeout": 0.5, "connect_timeout": 0.5, "total_timeout": 1.5}


@case("client: framed answers return while the server keeps the connection open; time limits")
def _():
    options = "{" + ", ".join(f'"{k}": {v}' for k, v in SHORT.items()) + "}"
    cases = [  # (server action, call, stdout, error message or None, most seconds)
        (lambda c, r: c.sendall(ANSWER), "http.get(URL)", ANSWER.decode() + "\n", None, 2),
        (lambda c, r: c.sendall(b"HTTP/1.1 100 Continue\r\n\r\n" + CHUNKED), "http.get(URL)",
         "HTTP/1.1 100 Continue\r\n\r\n" + CHUNKED.decode() + "\n", None, 2),
        (lambda c, r: c.sendall(CHUNKED), f'http.json(http.request("get", URL, {options}))',
         '{"status":200,"headers":{"transfer-encoding":"chunked"},"body":"Wikipedia "}\n',
         None, 2),
        (lambda c, r: c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nshort"),
         f'http.request("GET", URL, {options})', "", "Failed to read response: no progress for 0.5 s", 2),
        (lambda c, r: None, f'http.request("GET", URL, {options})', "",
         "Failed to read response: no progress for 0.5 s", 2),
        (drip, f'http.request("GET", URL, {options})', "",
         "Failed to read response: not complete after 1.5 s", 3),
        (endless, f'http.request("GET", URL, {{"max_bytes": 100000}})', "",
         "Failed to read response: Response too large", 3),
        (lambda c, r: c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nshort") or c.close(),
         "http.get(URL)", "", "Failed to read response: the server closed the connection before "
         "the end of the answer", 2),
    ]
    for act, call, want_out, message, most in cases:
        server = Misbehaving(act)
        try:
            start = time.monotonic()
            out, err = run_script(f'use http\nlet URL = "http://127.0.0.1:{server.port}/"\n'
                                  f"print({call})\n")
            took = time.monotonic() - start
            want_err = error_line(f"Error in expression: {message}") if message else ""
            expect(f"{call}: output", (out, err), (want_out, want_err))
            if took > most:
                raise AssertionError(f"{call}: took {took:.1f} s")
        finally:
            server.close()
    # A server that never reads the body it is sent: the write makes no progress.
    server = Misbehaving(lambda c, r: time.sleep(5), read=False)
    try:
        out, err = run_script('use http\nlet body = "x"\nwhile len(body) < 50000000 { body += body }\n'
                              f'print(http.request("POST", "http://127.0.0.1:{server.port}/",'
                              ' {"body": body, "timeout": 0.5}))\n')
        expect("unread body", err,
               error_line("Error in expression: Failed to write request: no progress for 0.5 s"))
    finally:
        server.close()
    # A listener whose queue is full drops the connection attempt: the connect times out.
    full = socket.socket()
    full.bind(("127.0.0.1", 0))
    full.listen(0)
    fillers = []
    try:
        for _ in range(3):
            filler = socket.socket()
            filler.setblocking(False)
            filler.connect_ex(full.getsockname())
            fillers.append(filler)
        time.sleep(0.2)
        out, err = run_script(f'use http\nprint(http.request("GET", '
                              f'"http://127.0.0.1:{full.getsockname()[1]}/", {options}))\n')
        expect("connect", err, error_line(f"Error in expression: Failed to connect to 127.0.0.1:"
                                          f"{full.getsockname()[1]}: timed out after 0.5 s"))
    finally:
        for filler in fillers:
            filler.close()
        full.close()


@case("http.request: headers sent, options checked")
def _():
    recorder = Recorder(b"HTTP/1.1 201 Created\r\nContent-Length: 2\r\nX-A: 1\r\nx-a: 2\r\n\r\nok")
    url = f"http://127.0.0.1:{recorder.port}/r"
    try:
        out, err = run_script(f'use http\nprint(http.json(http.request("put", "{url}", '
                              '{"body": "b", "headers": {"X-Key": "v"}})))\n')
        expect("request", recorder.requests[-1],
               b"PUT /r HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 1"
               b"\r\nX-Key: v\r\n\r\nb")
        expect("answer", (out, err),
               ('{"status":201,"headers":{"content-length":"2","x-a":"1, 2"},"body":"ok"}\n', ""))
        for options, message in [
            ('{"timeout": 0}', "Option 'timeout' must be a number of seconds above 0"),
            ('{"colour": 1}', "Unknown option 'colour'"),
            ('{"headers": {"X": "a\\r\\nEvil: 1"}}',
             "Header must not contain line breaks or control characters"),
            ('5', "Request options must be a dict"),
        ]:
            before = len(recorder.requests)
            out, err = run_script(f'use http\nprint(http.request("GET", "{url}", {options}))\n')
            expect(options, err, error_line(f"Error in expression: {message}"))
            expect(f"{options}: nothing sent", len(recorder.requests), before)
    finally:
        recorder.close()


def make_certificate(name, names):
    """A self-signed certificate for the names (openssl CLI): (cert path, key path)."""
    cert, key = os.path.join(WORK, f"{name}.pem"), os.path.join(WORK, f"{name}.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "2", "-subj", "/CN=test",
                    "-addext", "subjectAltName=" + names], check=True, capture_output=True,
                   timeout=WAIT)
    return cert, key


class TlsServer:
    """A python3 ssl server that answers every request with a framed response and keeps the
    connection open."""

    def __init__(self, cert, key):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        self.server = Misbehaving(self._answer, read=False)
        self.port = self.server.port

    def _answer(self, conn, _):
        conn.settimeout(WAIT)
        try:
            tls = self.context.wrap_socket(conn, server_side=True)
        except (ssl.SSLError, OSError):
            return  # the client refused the certificate
        self.server.conns.append(tls)
        request = read_request(tls)
        body = b"secure " + request.split(b" ")[1]
        tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))

    def close(self):
        self.server.close()


@case("https: the certificate verified (SSL_CERT_FILE), a failure an error naming it")
def _():
    good, good_key = make_certificate("good", "DNS:localhost,IP:127.0.0.1")
    other, other_key = make_certificate("other", "DNS:other.test")
    cases = [  # (server certificate, trusted file, host, output, error)
        (good, good_key, good, "localhost", "secure /a\n", None),
        (good, good_key, good, "127.0.0.1", "secure /a\n", None),
        (good, good_key, None, "localhost", "",
         "certificate verification failed: self-signed certificate"),
        (other, other_key, other, "127.0.0.1", "",
         "certificate verification failed: IP address mismatch"),
        (other, other_key, other, "localhost", "",
         "certificate verification failed: hostname mismatch"),
    ]
    for cert, key, trusted, host, want_out, message in cases:
        server = TlsServer(cert, key)
        try:
            env = dict(os.environ)
            env.pop("SSL_CERT_FILE", None)
            if trusted:
                env["SSL_CERT_FILE"] = trusted
            path = write("client.mw", f'use http\nprint(http.request("GET", '
                                      f'"https://{host}:{server.port}/a", {{"timeout": 3}})["body"])\n')
            done = subprocess.run([MARROW, path], cwd=WORK, capture_output=True, timeout=WAIT,
                                  env=env)
            want_err = error_line(f"Error in expression: Failed to connect to {host}:{server.port}: "
                                  f"{message}") if message else ""
            expect(f"{host} {os.path.basename(cert)} trusted {trusted is not None}",
                   (done.stdout.decode(), done.stderr.decode()), (want_out, want_err))
        finally:
            server.close()


finish(WORK)
