#!/usr/bin/env bash
# marrow lsp through the real executable: a scripted client through a whole session (initialize,
# didOpen, didChange, completion, hover, definition, symbols, formatting, shutdown, exit), broken
# messages answered with the protocol's errors, and Neovim, headless, reading its diagnostics.
#
#   lsp_test.sh <marrow-binary>
set -u
source "$(dirname "$0")/harness.sh"

marrow=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

printf '# Shapes.\ndef area(w, h) { return w * h }\nlet unit = "cm"\n' >shapes.mw

results=$(timeout 60 python3 - "$marrow" "$work" "$here" <<'EOF'
import json, os, select, subprocess, sys, time

marrow, work = sys.argv[1], sys.argv[2]
sys.path.insert(0, sys.argv[3])
import cases  # the system tests' case runner, beside this script
from cases import case

WAIT = 10.0


class Server:
    def __init__(self):
        self.p = subprocess.Popen([marrow, "lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        self.buffer = b""
        self.next_id = 1

    def raw(self, data):
        self.p.stdin.write(data)
        self.p.stdin.flush()

    def send(self, message):
        body = json.dumps(message).encode()
        self.raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def _read(self, deadline):
        fd = self.p.stdout.fileno()
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.1)
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    return False
                self.buffer += chunk
                return True
        return False

    def receive(self):
        deadline = time.monotonic() + WAIT
        while True:
            end = self.buffer.find(b"\r\n\r\n")
            if end >= 0:
                length = int(self.buffer[:end].split(b":")[1])
                if len(self.buffer) >= end + 4 + length:
                    body = self.buffer[end + 4:end + 4 + length]
                    self.buffer = self.buffer[end + 4 + length:]
                    return json.loads(body)
            if not self._read(deadline):
                raise AssertionError(f"no message; buffered {self.buffer[:200]!r}")

    def request(self, method, params=None):
        i = self.next_id
        self.next_id += 1
        message = {"jsonrpc": "2.0", "id": i, "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)
        while True:
            answer = self.receive()
            if answer.get("id") == i:
                return answer

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def diagnostics(self):
        while True:
            message = self.receive()
            if message.get("method") == "textDocument/publishDiagnostics":
                return message["params"]

    def finish(self):
        self.p.stdin.close()
        return self.p.wait(timeout=WAIT)


def equal(got, want, what):
    cases.expect(what, got, want)


uri = "file://" + work + "/main.mw"
text = ("use shapes\nuse files\ndef twice(n) {\n    return n * 2\n}\nlet total = twice(2)\n"
        "print(lenght([total]))\n")


def labels(answer):
    return sorted(item["label"] for item in answer["result"]["items"])


def opened():
    s = Server()
    init = s.request("initialize", {"processId": None, "rootUri": None, "capabilities": {}})
    s.notify("initialized", {})
    s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "marrow",
                                                       "version": 1, "text": text}})
    return s, init


@case("a whole session")
def _():
    s, init = opened()
    caps = init["result"]["capabilities"]
    equal(caps["textDocumentSync"]["change"], 1, "full sync")
    for what in ["hoverProvider", "definitionProvider", "documentSymbolProvider",
                 "documentFormattingProvider"]:
        equal(caps.get(what), True, what)
    d = s.diagnostics()
    equal([(x["range"]["start"], x["severity"], x["message"]) for x in d["diagnostics"]],
          [({"line": 6, "character": 6}, 2, "'lenght' is never defined; did you mean 'len'?")],
          "diagnostics on open")

    # A change: the fix clears the warning, a new mistake is an error at its line.
    fixed = text.replace("lenght", "len") + "whlie total < 3 {\n    total += 1\n}\nfiles.re\nshapes.\n"
    s.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2},
                                        "contentChanges": [{"text": fixed}]})
    d = s.diagnostics()
    equal([(x["range"]["start"]["line"], x["severity"], x["message"]) for x in d["diagnostics"]][:1],
          [(7, 1, "unknown word 'whlie'; did you mean 'while'?")], "diagnostics after a change")

    pos = lambda line, character: {"textDocument": {"uri": uri},
                                   "position": {"line": line, "character": character}}
    equal(labels(s.request("textDocument/completion", pos(10, 8))), ["read"],
          "a module's operations after the dot")
    equal(labels(s.request("textDocument/completion", pos(11, 7))), ["area", "unit"],
          "a used script module's exports")
    everything = labels(s.request("textDocument/completion", pos(5, 0)))
    for name in ["while", "len", "assert_equal", "files", "twice", "total", "shapes", "n"]:
        if name not in everything:
            raise AssertionError(f"{name} missing from {everything}")
    equal(labels(s.request("textDocument/completion", pos(5, 6))), ["to_number", "to_string", "total"],
          "names that start with what is typed")

    hover = s.request("textDocument/hover", pos(5, 14))["result"]["contents"]["value"]
    equal(hover, "```marrow\ndef twice(n)\n```", "a user function's parameters")
    hover = s.request("textDocument/hover", pos(6, 3))["result"]["contents"]["value"]
    if not hover.startswith("```marrow\nprint("):
        raise AssertionError(f"builtin hover {hover!r}")

    where = s.request("textDocument/definition", pos(5, 14))["result"]
    equal((where["uri"], where["range"]["start"]), (uri, {"line": 2, "character": 4}),
          "a function's definition")
    where = s.request("textDocument/definition", pos(0, 6))["result"]
    equal(where["uri"], "file://" + work + "/shapes.mw", "a use target")
    s.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 3},
                                        "contentChanges": [{"text": fixed.replace("shapes.\n", "shapes.area(1, 2)\n")}]})
    s.diagnostics()
    where = s.request("textDocument/definition", pos(11, 8))["result"]
    equal((where["uri"], where["range"]["start"]),
          ("file://" + work + "/shapes.mw", {"line": 1, "character": 4}), "a module's function")

    symbols = s.request("textDocument/documentSymbol", {"textDocument": {"uri": uri}})["result"]
    equal([(x["name"], x["kind"]) for x in symbols],
          [("shapes", 2), ("files", 2), ("twice", 12), ("total", 13)], "document symbols")

    failed_format = s.request("textDocument/formatting", {"textDocument": {"uri": uri}, "options": {}})
    equal(failed_format["error"]["code"], -32803, "a text that does not parse is not formatted")
    s.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 4},
                                        "contentChanges": [{"text": "let x=1\nprint( x )"}]})
    s.diagnostics()
    edits = s.request("textDocument/formatting", {"textDocument": {"uri": uri}, "options": {}})["result"]
    equal(edits, [{"range": {"start": {"line": 0, "character": 0}, "end": {"line": 1, "character": 10}},
                   "newText": "let x = 1\nprint(x)\n"}], "formatting")

    equal(s.request("shutdown")["result"], None, "shutdown")
    s.notify("exit", {})
    equal(s.p.wait(timeout=WAIT), 0, "exit status after shutdown")


@case("broken messages are answered with the protocol's errors and the session goes on")
def _():
    s, _ = opened()
    s.diagnostics()
    s.raw(b"Content-Length: 5\r\n\r\n{bad}")
    equal(s.receive()["error"]["code"], -32700, "not JSON")
    s.raw(b"Content-Type: x\r\n\r\n")
    equal(s.receive()["error"]["code"], -32700, "no length")
    s.raw(b"Content-Length: 3\r\n\r\n[1]")
    equal(s.receive()["error"]["code"], -32600, "not an object")
    s.send({"jsonrpc": "2.0", "id": {"x": 1}, "method": "shutdown"})
    equal(s.receive()["error"]["code"], -32600, "an id that is an object")
    equal(s.request("textDocument/unknown", {})["error"]["code"], -32601, "unknown method")
    equal(s.request("textDocument/hover", {"textDocument": {"uri": 5}})["error"]["code"], -32602,
          "a uri that is no string")
    equal(s.request("textDocument/completion", {"textDocument": {"uri": uri},
                                                "position": {"line": "x"}})["error"]["code"],
          -32602, "a position that is no number")
    hover = s.request("textDocument/hover", {"textDocument": {"uri": uri},
                                             "position": {"line": 10 ** 6, "character": 10 ** 6}})
    equal(hover["result"], None, "a position past the end")
    s.raw(b"Content-Length: 999999999999\r\n\r\n")  # past the limit: read past, never kept
    s.p.stdin.close()
    equal(s.p.wait(timeout=WAIT), 1, "the input ends without shutdown")


@case("requests before initialize are refused")
def _():
    s = Server()
    equal(s.request("textDocument/hover", {})["error"]["code"], -32002, "not initialized")
    s.notify("exit", {})
    equal(s.p.wait(timeout=WAIT), 1, "exit without shutdown")


@case("a 10 MB document stays responsive")
def _():
    s = Server()
    s.request("initialize", {"capabilities": {}})
    body = "".join(f"    let v{k} = a * {k} + len([a, \"text {k}\"])\n" for k in range(8))
    big = "".join(f"def f{i}(a) {{\n{body}    return v7\n}}\n" for i in range(30000))
    if len(big) < 10 * 1024 * 1024:
        raise AssertionError(f"only {len(big)} bytes")
    start = time.monotonic()
    s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "marrow",
                                                       "version": 1, "text": big}})
    d = s.diagnostics()
    equal(d["diagnostics"], [], "no findings")
    answer = s.request("textDocument/completion", {"textDocument": {"uri": uri},
                                                   "position": {"line": 100, "character": 0}})
    took = time.monotonic() - start
    if len(answer["result"]["items"]) < 30000 or took > 8:
        raise AssertionError(f"{len(answer['result']['items'])} items in {took:.1f} s")
    s.request("shutdown")
    s.notify("exit", {})
    equal(s.p.wait(timeout=WAIT), 0, "exit")


print(f"{cases.passed} {cases.failed}")
EOF
)
echo "$results" | sed '$d'
read -r py_passed py_failed <<<"$(echo "$results" | tail -n 1)"
passed=$((passed + ${py_passed:-0}))
failed=$((failed + ${py_failed:-1}))

# Neovim, headless, starts the server for a file and reads the diagnostics it publishes.
if command -v nvim >/dev/null; then
    printf 'let x = 1\nwhlie x < 3 {\n    x += 1\n}\nprint(totl)\n' >typo.mw
    cat >client.lua <<EOF
local config = { name = "marrow", cmd = { "$marrow", "lsp" }, root_dir = "$work" }
if vim.lsp.start then
    vim.lsp.start(config)
else
    vim.lsp.buf_attach_client(0, vim.lsp.start_client(config))
end
vim.wait(10000, function() return #vim.diagnostic.get(0) >= 2 end, 50)
local out = io.open("$work/diagnostics.txt", "w")
for _, d in ipairs(vim.diagnostic.get(0)) do
    out:write(string.format("%d:%d %d %s\n", d.lnum + 1, d.col + 1, d.severity, d.message))
end
out:close()
vim.cmd("qa!")
EOF
    HOME="$work" timeout 30 nvim --headless -u NONE -i NONE -c "edit typo.mw" -c "luafile client.lua" \
        >/dev/null 2>&1
    want="2:1 1 unknown word 'whlie'; did you mean 'while'?
5:7 2 'totl' is never defined"
    got=$(sort diagnostics.txt 2>/dev/null)
    if [[ "$got" == "$want" ]]; then
        passed=$((passed + 1))
    else
        fail "Neovim shows the diagnostics" "got: $got"
    fi
fi

report
