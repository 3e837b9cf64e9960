#!/usr/bin/env python3
"""Round-trip time of the language server's answers on a 5,000-line script.

    lsp_completion.py MARROW [--lines N]

Opens a generated script of N lines (5,000 by default), then asks for completion at a fresh
name, after a module's dot, hover and definition, 50 times each, and prints the median and the
slowest answer of each. The times include the pipe both ways, as an editor sees them.
"""

import argparse
import json
import statistics
import subprocess
import time


def script(lines):
    out = ["use files"]
    i = 0
    while len(out) < lines - 6:
        out += [f"def step{i}(a, b) {{", f"    let total{i} = a + b * {i}",
                f"    if total{i} > 3 {{ print(len([total{i}, \"s{i}\"])) }}",
                f"    return total{i}", "}"]
        i += 1
    return "\n".join(out) + "\n"


class Server:
    def __init__(self, marrow):
        self.p = subprocess.Popen([marrow, "lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.next_id = 1

    def send(self, message):
        body = json.dumps(message).encode()
        self.p.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.p.stdin.flush()

    def receive(self):
        header = b""
        while not header.endswith(b"\r\n\r\n"):
            header += self.p.stdout.read(1)
        return json.loads(self.p.stdout.read(int(header.split(b":")[1])))

    def request(self, method, params):
        i = self.next_id
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": i, "method": method, "params": params})
        while True:
            answer = self.receive()
            if answer.get("id") == i:
                return answer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("marrow")
    parser.add_argument("--lines", type=int, default=5000)
    args = parser.parse_args()
    text = script(args.lines)
    uri = "file:///tmp/bench_lsp.mw"
    s = Server(args.marrow)
    s.request("initialize", {"capabilities": {}})
    s.send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
            "params": {"textDocument": {"uri": uri, "languageId": "marrow", "version": 1,
                                        "text": text}}})
    lines = text.count("\n")
    asks = {
        "completion (all names)": ("textDocument/completion", {"line": lines - 1, "character": 0}),
        "completion after 'files.'": ("textDocument/completion", {"line": 0, "character": 9}),
        "hover": ("textDocument/hover", {"line": 2, "character": 10}),
        "definition": ("textDocument/definition", {"line": 4, "character": 14}),
    }
    print(f"script: {lines} lines, {len(text)} bytes")
    for label, (method, position) in asks.items():
        times = []
        for _ in range(50):
            start = time.perf_counter()
            s.request(method, {"textDocument": {"uri": uri}, "position": position})
            times.append((time.perf_counter() - start) * 1000)
        print(f"{label:40} median {statistics.median(times):6.2f} ms, slowest {max(times):6.2f} ms")
    s.request("shutdown", None)
    s.send({"jsonrpc": "2.0", "method": "exit"})
    s.p.wait()


if __name__ == "__main__":
    main()
