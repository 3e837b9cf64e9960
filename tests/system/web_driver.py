"""The web server against real clients on 127.0.0.1; run by web_test.sh.

Each server is a script run in the background on a port the system chooses. Prints
"FAIL name (line L): reason" per failure and "N passed, M failed" (cases.py); exits 1 when a case failed.
"""

import http.client
import json
import os
import re
import resource
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time

from cases import case, expect, finish  # beside this file

MARROW = sys.argv[1]
WORK = tempfile.mkdtemp(prefix="marrow_web_")
WAIT = 10.0


def write(name, data):
    path = os.path.join(WORK, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)
    return path


class Served:
    """A script that ends in http.serve, running in the background."""

    def __init__(self, source, files_limit=None):
        path = write("server.mw", "use http\n" + source + "\nhttp.serve(0)\n")

        def limit():
            if files_limit:
                resource.setrlimit(resource.RLIMIT_NOFILE, (files_limit, files_limit))

        self.proc = subprocess.Popen([MARROW, path], cwd=WORK, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, preexec_fn=limit)
        out = b""
        deadline = time.monotonic() + WAIT
        while not re.search(rb"Server listening on http://localhost:(\d+)\n", out):
            ready, _, _ = select.select([self.proc.stdout], [], [],
                                        max(0.0, deadline - time.monotonic()))
            chunk = os.read(self.proc.stdout.fileno(), 4096) if ready else b""
            if not chunk:
                self.stop()
                raise AssertionError(f"no listening line, stdout {out!r}")
            out += chunk
        self.port = int(re.search(rb"localhost:(\d+)", out).group(1))

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGKILL)
        self.proc.wait(timeout=WAIT)
        self.err = self.proc.stderr.read().decode()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return self.err


def connect(port, timeout=WAIT):
    return socket.create_connection(("127.0.0.1", port), timeout=timeout)


def read_response(sock, buffered=b"", head_only=False):
    """Reads one response framed by Content-Length: (status, headers, body, rest)."""
    data = buffered
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise AssertionError(f"closed before a head: {data!r}")
        data += chunk
    head, data = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split(" ")[1])
    headers = {}
    for line in lines[1:]:
        name, value = line.split(":", 1)
        headers[name.strip().lower()] = value.strip()
    length = 0 if head_only or status in (100, 204, 304) else int(headers.get("content-length", 0))
    while len(data) < length:
        chunk = sock.recv(65536)
        if not chunk:
            raise AssertionError("closed inside a body")
        data += chunk
    return status, headers, data[:length], data[length:]


def closed_soon(sock, within=WAIT):
    """True when the server closes the connection (after any bytes) within the time."""
    sock.settimeout(within)
    try:
        while sock.recv(65536):
            pass
        return True
    except (socket.timeout, TimeoutError):
        return False
    except ConnectionResetError:
        return True


def exchange(port, request):
    with connect(port) as sock:
        sock.sendall(request)
        return read_response(sock)


def get(port, path, method="GET", headers=None, body=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=WAIT)
    conn.request(method, path, body=body, headers=headers or {})
    response = conn.getresponse()
    data = response.read()
    result = response.status, {k.lower(): v for k, v in response.getheaders()}, data
    conn.close()
    return result


NOT_FOUND = b"HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\nNot Found"

APP = r'''
def user(req) {
    return "user " + req["params"]["id"]
}
def files(req) {
    return http.json_response({"rest": req["params"]["path"], "query": req["query"]})
}
def echo(req) {
    return http.json_response({"method": req["method"], "path": req["path"], "body": req["body"],
        "form": req["form"], "agent": req["headers"]["x-test"], "remote": req["remote"]})
}
def made(req) {
    return {"status": 201, "headers": {"X-Made": "yes", "Content-Length": "999"}, "body": "made"}
}
def moved(req) {
    return http.redirect("/users/1")
}
def broken(req) {
    return no_such_function(req)
}
def failing(req) {
    return http.get("http://127.0.0.1:1/")
}
def silent(req) {
    let x = 1
}
def bad_header(req) {
    return {"headers": {"X-Evil": "a\r\nSet-Cookie: 1"}}
}
http.page("/page", "a page")
http.route("GET", "/users/:id", user)
http.route("GET", "/files/*path", files)
http.route(["POST", "put"], "/echo", echo)
http.route("*", "/any", echo)
http.route("POST", "/made", made)
http.route("GET", "/moved", moved)
http.route("GET", "/broken", broken)
http.route("GET", "/failing", failing)
http.route("GET", "/silent", silent)
http.route("GET", "/bad_header", bad_header)
http.limits({"max_body": 1000})
'''


@case("routes: parameters, methods, replies, pages first, the 404 of today")
def _():
    with Served(APP) as server:
        p = server.port
        cases = [  # (method, path, body, status, body wanted (bytes or dict for JSON), headers)
            ("GET", "/users/42", None, 200, b"user 42", {"content-type": "text/html; charset=utf-8"}),
            ("GET", "/users/caf%C3%A9", None, 200, "user café".encode(), {}),
            ("GET", "/users/42/more", None, 404, NOT_FOUND, {}),
            ("GET", "/files/a/b%2Fc/d.txt?x=1+2&y=%26&x=3", None, 200,
             {"rest": "a/b/c/d.txt", "query": {"x": "3", "y": "&"}}, {}),
            ("GET", "/files/", None, 200, {"rest": "", "query": {}}, {}),
            ("PUT", "/echo", "a=1&b=x+y", 200,
             {"method": "PUT", "path": "/echo", "body": "a=1&b=x+y", "form": {}, "agent": "t"}, {}),
            ("DELETE", "/any", None, 200, {"method": "DELETE"}, {}),
            ("GET", "/echo", None, 405, b"Method Not Allowed", {"allow": "POST, PUT"}),
            ("POST", "/made", "", 201, b"made", {"x-made": "yes", "content-length": "4"}),
            ("GET", "/moved", None, 302, b"", {"location": "/users/1"}),
            ("GET", "/silent", None, 204, b"", {}),
        ]
        for method, path, body, status, want, headers in cases:
            got_status, got_headers, got_body = get(p, path, method, {"X-Test": "t"}, body)
            expect(f"{method} {path} status", got_status, status)
            if isinstance(want, dict):
                data = json.loads(got_body)
                expect(f"{method} {path} json", {k: data[k] for k in want}, want)
            elif want is NOT_FOUND:
                pass
            else:
                expect(f"{method} {path} body", got_body, want)
            for name, value in headers.items():
                expect(f"{method} {path} {name}", got_headers.get(name), value)
        # A form, the remote address, and the page table first (answered and closed as today).
        status, _, body = get(p, "/echo", "POST", {"Content-Type": "application/x-www-form-urlencoded",
                                                   "X-Test": "t"}, "name=J%C3%B6+Doe&n=1")
        data = json.loads(body)
        expect("form", data["form"], {"name": "Jö Doe", "n": "1"})
        if not re.fullmatch(r"127\.0\.0\.1:\d+", data["remote"]):
            raise AssertionError(f"remote {data['remote']!r}")
        with connect(p) as sock:
            sock.sendall(b"GET /page HTTP/1.1\r\nHost: x\r\n\r\n")
            expect("page", sock.recv(4096) + (b"" if not closed_soon(sock) else b"|closed"),
                   b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 6\r\n\r\na page|closed")
        with connect(p) as sock:
            sock.sendall(b"GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n")
            data = b""
            while True:
                chunk = sock.recv(4096)
                if not chunk:
                    break
                data += chunk
            expect("404", data, NOT_FOUND)
        # HEAD is answered by GET, with the length of the body it leaves out.
        with connect(p) as sock:
            sock.sendall(b"HEAD /users/7 HTTP/1.1\r\nHost: x\r\n\r\nGET /users/8 HTTP/1.1\r\n\r\n")
            status, headers, body, rest = read_response(sock, head_only=True)
            expect("HEAD", (status, headers["content-length"], body), (200, "6", b""))
            expect("after HEAD", read_response(sock, rest)[2], b"user 8")


@case("routes: failing handlers get 500, the error line, and the server goes on")
def _():
    with Served(APP) as server:
        p = server.port
        for path in ("/broken", "/failing", "/bad_header"):
            status, _, body = get(p, path)
            expect(f"{path}", (status, body), (500, b"Internal Server Error"))
        expect("still serving", get(p, "/users/1")[2], b"user 1")
        # A body that is not UTF-8 never reaches the handler.
        status, _, _ = get(p, "/echo", "POST", {}, b"\xff\xfe")
        expect("non-UTF-8 body", status, 400)
        status, _, _ = get(p, "/users/%FF")
        expect("non-UTF-8 path", status, 400)
    err = server.err
    for line in ("Function 'no_such_function' does not exist",
                 "Error in route '/failing': Failed to connect to 127.0.0.1:1: Connection refused",
                 "Error in route '/bad_header': Response header must not contain line breaks"):
        if line not in err:
            raise AssertionError(f"no {line!r} in stderr {err!r}")


@case("exit() in a handler ends the server with its status and no error line")
def _():
    with Served('def stop(request) {\n  exit(3)\n  return "never"\n}\n'
                'http.route("GET", "/stop", stop)') as server:
        expect("answered", get(server.port, "/stop")[0], 503)
        server.proc.wait(timeout=WAIT)
        expect("status", server.proc.returncode, 3)
    expect("quiet", server.err, "")


@case("connections: keep-alive, pipelining, split heads, Connection: close, HTTP/1.0")
def _():
    with Served(APP) as server:
        p = server.port
        with connect(p) as sock:
            # Three requests in one segment, answered in order on the one connection.
            sock.sendall(b"GET /users/1 HTTP/1.1\r\nHost: x\r\n\r\n"
                         b"POST /echo HTTP/1.1\r\nContent-Length: 3\r\nX-Test: p\r\n\r\nabc"
                         b"GET /users/3 HTTP/1.1\r\n\r\n")
            rest = b""
            bodies = []
            for _ in range(3):
                _, _, body, rest = read_response(sock, rest)
                bodies.append(body)
            expect("pipelined", (bodies[0], json.loads(bodies[1])["body"], bodies[2]),
                   (b"user 1", "abc", b"user 3"))
            # A head split into single bytes, a pause between each.
            for byte in b"GET /users/9 HTTP/1.1\r\nHost: x\r\n\r\n":
                sock.send(bytes([byte]))
                time.sleep(0.002)
            expect("split head", read_response(sock)[2], b"user 9")
            sock.sendall(b"GET /users/2 HTTP/1.1\r\nConnection: close\r\n\r\n")
            status, headers, body, _ = read_response(sock)
            expect("close honoured", (body, headers.get("connection"), closed_soon(sock)),
                   (b"user 2", "close", True))
        with connect(p) as sock:
            sock.sendall(b"GET /users/4 HTTP/1.0\r\n\r\n")
            expect("HTTP/1.0 closes", (read_response(sock)[2], closed_soon(sock)), (b"user 4", True))
        with connect(p) as sock:
            for n in (5, 6):
                sock.sendall(f"GET /users/{n} HTTP/1.0\r\nConnection: keep-alive\r\n\r\n".encode())
                _, headers, body, _ = read_response(sock)
                expect("HTTP/1.0 keep-alive", (body, headers.get("connection")),
                       (f"user {n}".encode(), "keep-alive"))


@case("bodies: chunked, 100-continue, 413 by length and by chunks, 431, bad framing")
def _():
    with Served(APP) as server:
        p = server.port
        with connect(p) as sock:
            sock.sendall(b"POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\nX-Test: t\r\n\r\n"
                         b"3;x=1\r\nabc\r\n")
            time.sleep(0.05)
            sock.sendall(b"2\r\nde\r\n0\r\nTrailer: t\r\n\r\n")
            expect("chunked", json.loads(read_response(sock)[2])["body"], "abcde")
            sock.sendall(b"POST /echo HTTP/1.1\r\nContent-Length: 4\r\nExpect: 100-continue\r\n"
                         b"X-Test: t\r\n\r\n")
            status, _, _, rest = read_response(sock)
            expect("100 first", status, 100)
            sock.sendall(b"wxyz")
            expect("after 100", json.loads(read_response(sock, rest)[2])["body"], "wxyz")
        cases = [
            (b"POST /echo HTTP/1.1\r\nContent-Length: 1001\r\nExpect: 100-continue\r\n\r\n", 413),
            (b"POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3e9\r\n", 413),
            (b"POST /echo HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 413),
            (b"POST /echo HTTP/1.1\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n", 400),
            (b"POST /echo HTTP/1.1\r\nContent-Length: x\r\n\r\n", 400),
            (b"POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400),
            (b"GET /users/1 HTTP/1.1\r\nX: " + b"a" * 70000 + b"\r\n\r\n", 431),
            (b"GET /users/1 HTTP/1.1\r\n" + b"X-A: b\r\n" * 9000, 431),
            (b"GET /users/1 HTTP/2.0\r\n\r\n", 400),
        ]
        for request, want in cases:
            with connect(p) as sock:
                sock.sendall(request)
                status, headers, _, _ = read_response(sock)
                expect(f"{request[:60]!r}", (status, headers.get("connection"), closed_soon(sock)),
                       (want, "close", True))
        expect("still serving", get(p, "/users/1")[2], b"user 1")


@case("limits: idle close, too many connections, no descriptors left")
def _():
    with Served(APP + 'http.limits({"idle_timeout": 0.5, "max_connections": 4})') as server:
        p = server.port
        idle = connect(p)
        start = time.monotonic()
        expect("idle closed", closed_soon(idle, 3), True)
        if not 0.3 < time.monotonic() - start < 2:
            raise AssertionError(f"idle close after {time.monotonic() - start:.2f} s")
        idle.close()
        # Four connections in the middle of a head: none is idle, so a fifth is refused...
        busy = [connect(p) for _ in range(4)]
        for sock in busy:
            sock.sendall(b"GET /users/1 HTTP/1.1\r\n")
        time.sleep(0.2)
        with connect(p) as sock:
            sock.sendall(b"GET /users/1 HTTP/1.1\r\n\r\n")
            expect("refused", read_response(sock)[0], 503)
        for sock in busy:
            sock.close()
        time.sleep(0.2)
        # ...while idle ones make room, the oldest first.
        quiet = [connect(p) for _ in range(4)]
        for sock in quiet:
            sock.sendall(b"GET /users/1 HTTP/1.1\r\n\r\n")
            read_response(sock)
        expect("room made", get(p, "/users/5")[2], b"user 5")
        expect("oldest closed", closed_soon(quiet[0], 2), True)
        for sock in quiet:
            sock.close()
    # With 40 descriptors, silent connections by the dozen must not keep a request out. Not
    # under the sanitizers: their type checks test memory through a pipe, which cannot be made
    # when no descriptor is left, and report a fault where there is none.
    sanitized = "LSAN_OPTIONS" in os.environ
    for source in () if sanitized else (APP, 'http.page("/", "p")'):
        with Served(source, files_limit=40) as server:
            silent = [connect(server.port) for _ in range(80)]
            time.sleep(1.5)
            start = time.monotonic()
            status, _, body = get(server.port, "/users/3" if source == APP else "/")
            took = time.monotonic() - start
            expect("answered", body, b"user 3" if source == APP else b"p")
            if took > 2:
                raise AssertionError(f"a request waited {took:.1f} s behind silent connections")
            for sock in silent:
                sock.close()


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


@case("static folders: types, index.html, HEAD, 304, large files streamed, never outside")
def _():
    write("secret.txt", "secret")
    write("site/index.html", "<h1>home</h1>")
    write("site/style.css", "b{}")
    write("site/sub/index.html", "sub")
    big = os.urandom(1 << 20) * 24
    write("site/big.bin", big)
    for name, target in (("link_in", "sub/index.html"), ("link_out", "../secret.txt"),
                         ("dir_out", "..")):
        os.symlink(target, os.path.join(WORK, "site", name))
    with Served('http.static("/s/", "site")') as server:
        p = server.port
        cases = [  # (request target, status, content type or location)
            ("/s/", 200, "text/html; charset=utf-8"),
            ("/s", 301, "/s/"),
            ("/s/style.css", 200, "text/css; charset=utf-8"),
            ("/s/sub", 301, "/s/sub/"),
            ("/s/sub/?q=1", 200, "text/html; charset=utf-8"),
            ("/s/link_in", 200, "text/html; charset=utf-8"),
            ("/s/../secret.txt", 404, None),
            ("/s/%2e%2e/secret.txt", 404, None),
            ("/s/sub%2f..%2f..%2fsecret.txt", 404, None),
            ("/s/%2fetc%2fpasswd", 404, None),
            ("/s//etc/passwd", 404, None),
            ("/s/index.html%00.css", 404, None),
            ("/s/sub/..%5c..%5csecret.txt", 404, None),
            ("/s/link_out", 404, None),
            ("/s/dir_out/secret.txt", 404, None),
        ]
        with connect(p) as sock:
            for target, status, extra in cases:
                sock.sendall(f"GET {target} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
                got, headers, body, _ = read_response(sock)
                expect(f"{target} status", got, status)
                if status == 200:
                    expect(f"{target} type", headers["content-type"], extra)
                if status == 301:
                    expect(f"{target} location", headers["location"], extra)
                if b"secret" in body:
                    raise AssertionError(f"{target} served the secret")
        expect("outside every prefix", exchange(p, b"GET /sx HTTP/1.1\r\n\r\n")[0], 404)
        status, headers, body = get(p, "/s/")
        stamp = headers["last-modified"]
        expect("index", body, b"<h1>home</h1>")
        expect("304", get(p, "/s/", headers={"If-Modified-Since": stamp})[:1], (304,))
        expect("older copy", get(p, "/s/", headers={"If-Modified-Since":
                                                   "Sun, 06 Nov 1994 08:49:37 GMT"})[0], 200)
        status, headers, body = get(p, "/s/big.bin", "HEAD")
        expect("HEAD", (status, headers["content-length"], body), (200, str(len(big)), b""))
        expect("POST", get(p, "/s/style.css", "POST", body="x")[:2][0], 405)
        before = rss_kb(server.proc.pid)
        with connect(p) as sock:
            sock.sendall(b"GET /s/big.bin HTTP/1.1\r\n\r\nGET /s/style.css HTTP/1.1\r\n\r\n")
            status, _, body, rest = read_response(sock)
            expect("big file", (status, body == big), (200, True))
            expect("after it", read_response(sock, rest)[2], b"b{}")
        grown = rss_kb(server.proc.pid) - before
        if grown > 8 * 1024:
            raise AssertionError(f"the server grew by {grown} KB sending a 24 MB file")


finish(WORK)
