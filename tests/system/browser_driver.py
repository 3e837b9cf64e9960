"""The web example through headless Chromium; run by browser_test.sh.

chromedriver is spoken to over its HTTP interface with urllib, so nothing beyond python3 is
needed. Prints "FAIL name: reason" per failure and "N passed, M failed".
"""

import base64
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

MARROW, EXAMPLE = sys.argv[1], sys.argv[2]
WORK = tempfile.mkdtemp(prefix="marrow_browser_")
WAIT = 20.0


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def start_app():
    """The example, on a port the system chooses: (process, port)."""
    app = os.path.join(WORK, "app")
    shutil.copytree(EXAMPLE, app)
    with open(os.path.join(app, "app.mw")) as f:
        source = f.read()
    with open(os.path.join(app, "app.mw"), "w") as f:
        f.write(source.replace("http.serve(8080)", "http.serve(0)"))
    proc = subprocess.Popen([MARROW, "app.mw"], cwd=app, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    out = b""
    deadline = time.monotonic() + WAIT
    while not re.search(rb"localhost:(\d+)\n", out):
        ready, _, _ = select.select([proc.stdout], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(proc.stdout.fileno(), 4096) if ready else b""
        if not chunk:
            raise AssertionError(f"the example did not start: {out!r}")
        out += chunk
    return proc, int(re.search(rb"localhost:(\d+)", out).group(1))


class Browser:
    def __init__(self):
        self.port = free_port()
        self.driver = subprocess.Popen(["chromedriver", f"--port={self.port}"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + WAIT
        while True:
            try:
                self.call("GET", "/status")
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                f"--user-data-dir={os.path.join(WORK, 'profile')}", "--window-size=900,760"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        session = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "goog:chromeOptions": {"binary": shutil.which("chromium"), "args": args}}}})
        self.session = f"/session/{session['sessionId']}"

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data,
                                         method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=WAIT) as response:
            return json.loads(response.read())["value"]

    def do(self, method, path, body=None):
        return self.call(method, self.session + path, body)

    def script(self, source):
        return self.do("POST", "/execute/sync", {"script": source, "args": []})

    def element(self, css):
        found = self.do("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def wait_for(self, source, what):
        deadline = time.monotonic() + WAIT
        while not self.script(source):
            if time.monotonic() > deadline:
                raise AssertionError(f"no {what}")
            time.sleep(0.1)

    def close(self):
        try:
            self.do("DELETE", "")
        finally:
            os.kill(self.driver.pid, signal.SIGTERM)
            self.driver.wait(timeout=WAIT)


def main():
    app, port = start_app()
    browser = None
    try:
        browser = Browser()
        browser.do("POST", "/url", {"url": f"http://127.0.0.1:{port}/"})
        browser.wait_for("return document.getElementById('messages').dataset.loaded == '1'",
                         "list filled from the JSON API")
        for field, text in (("input[name=name]", "Ann"),
                            ("textarea[name=text]", "Hello from a headless browser & friends")):
            browser.do("POST", f"/element/{browser.element(field)}/value", {"text": text})
        browser.do("POST", f"/element/{browser.element('button[type=submit]')}/click", {})
        browser.wait_for("return document.getElementById('messages').dataset.loaded == '2'",
                         "list with the posted message")
        items = browser.script("return [...document.querySelectorAll('#messages li')]"
                               ".map(li => li.textContent)")
        if items != ["Marrow: Welcome! Leave a message below.",
                     "Ann: Hello from a headless browser & friends"]:
            raise AssertionError(f"list {items!r}")
        shot = os.environ.get("MARROW_SCREENSHOT")
        if shot:
            with open(shot, "wb") as f:
                f.write(base64.b64decode(browser.do("GET", "/screenshot")))
        browser.do("POST", f"/element/{browser.element('#messages li:nth-child(2) a')}/click", {})
        browser.wait_for("return location.pathname == '/messages/1'", "the message's page")
        heading = browser.script("return document.querySelector('h1').textContent + '|' + "
                                 "document.querySelector('p').textContent")
        if heading != "Ann|Hello from a headless browser & friends":
            raise AssertionError(f"message page {heading!r}")
        return True
    finally:
        if browser is not None:
            browser.close()
        os.kill(app.pid, signal.SIGKILL)
        app.wait(timeout=WAIT)
        err = app.stderr.read().decode()
        if err:
            print(f"the example wrote to standard error: {err!r}")


try:
    main()
    print("1 passed, 0 failed")
    status = 0
except Exception as error:
    print(f"FAIL the web example in a browser: {error!r}")
    print("0 passed, 1 failed")
    status = 1
shutil.rmtree(WORK, ignore_errors=True)
sys.exit(status)
