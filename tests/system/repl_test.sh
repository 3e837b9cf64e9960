#!/usr/bin/env bash
# The REPL from the outside: entries through a pipe (control state emptied between entries,
# errors, no history), and the line editor through a pseudo-terminal (editing keys, history in
# ~/.marrow_history, Tab completion, Ctrl-C and Ctrl-D). Every wait is bounded.
#
#   repl_test.sh <marrow-binary>
set -u
source "$(dirname "$0")/harness.sh"

marrow=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir home

# piped <name> <stdin> <stdout> <stderr>: the exact bytes of both streams and status 0.
piped() {
    local name=$1 input=$2 want_out=$3 want_err=$4
    printf '%s' "$input" | HOME="$work/home" timeout 10 "$marrow" >.out 2>.err
    compare "$name" $? 0 "$want_out" "$want_err"
}

welcome=$'Welcome to Marrow Interactive REPL!\nType \'exit\' to quit.\n\n'

# A return, break or continue typed at the prompt ends with its entry: later loops run in full
# and later calls return their own values.
piped "a top-level return leaves nothing behind" \
    $'return 5\nlet i = 0\nwhile i < 3 { i += 1 }\nprint(i)\ndef g() {\nreturn 7\n}\nprint(g())\n' \
    "$welcome>>> >>> >>> >>> 3"$'\n'">>> ... ... >>> 7"$'\n'">>> " ""
piped "a top-level break or continue leaves nothing behind" \
    $'break\nfor x in [1, 2] { print(x) }\ncontinue\nlet n = 0\nwhile n < 2 { n += 1 }\nprint(n)\n' \
    "$welcome>>> >>> 1"$'\n'"2"$'\n'">>> >>> >>> >>> 2"$'\n'">>> " ""
piped "a function spread over lines and a variable outlive their entries" \
    $'let n = 4\ndef twice(x) {\n  return x * 2\n}\nprint(twice(n))\n' \
    "$welcome>>> >>> ... ... >>> 8"$'\n'">>> " ""
piped "an error does not end the REPL" $'print(nope)\nprint(1)\n' \
    "$welcome>>> >>> 1"$'\n'">>> " \
    "$(runtime_error "Undefined variable 'nope'")"$'\n'"$(runtime_error "Error in expression: Undefined variable 'nope'")"$'\n'
# Through a pipe no value is shown, and exit() is the library function: it ends the session with
# its status and without the farewell.
piped "a piped REPL shows no values and exit() ends it" $'1 + 2\nprint(3)\nexit()\nprint(4)\n' \
    "$welcome>>> >>> 3"$'\n'">>> " ""
printf 'exit(7)\nprint(1)\n' | HOME="$work/home" timeout 10 "$marrow" >.out 2>.err
compare "exit(7) in the REPL ends it with status 7" $? 7 "$welcome>>> " ""
if [[ -e home/.marrow_history ]]; then
    fail "a piped REPL keeps no history" "home/.marrow_history was written"
else
    passed=$((passed + 1))
fi

# The line editor, driven through a pseudo-terminal. Each case starts its own REPL; keys are sent
# only once the prompt is shown, since the terminal handles them itself between two reads.
pty_results=$(timeout 300 python3 - "$marrow" "$work/home" <<'EOF'
import fcntl, os, pty, re, select, signal, struct, sys, termios, time

marrow, home = sys.argv[1], sys.argv[2]
WAIT = 10.0  # seconds per expectation
passed = failed = 0


class Failure(Exception):
    pass


class Repl:
    def __init__(self, home_dir=home):
        env = dict(os.environ, HOME=home_dir, TERM="xterm")
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
                os.execve(marrow, [marrow], env)
            finally:
                os._exit(127)
        self.out = b""
        self.seen = 0  # expectations look only after the previous match
        self.status = None

    def _read(self, deadline):
        ready, _, _ = select.select([self.fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            return False
        try:
            data = os.read(self.fd, 4096)
        except OSError:  # the REPL ended and the terminal closed
            data = b""
        self.out += data
        return bool(data)

    def expect(self, pattern):
        regex = re.compile(pattern.encode())
        deadline = time.monotonic() + WAIT
        while True:
            match = regex.search(self.out, self.seen)
            if match:
                self.seen = match.end()
                return
            if time.monotonic() >= deadline or not self._read(deadline):
                raise Failure(f"no {pattern!r} after {self.out[self.seen:][-300:]!r}"
                              + self._ended())

    def _ended(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == 0:
                return " (still running)"
            self.status = status
        if os.WIFSIGNALED(self.status):
            return f" (killed by signal {os.WTERMSIG(self.status)})"
        return f" (ended with status {os.waitstatus_to_exitcode(self.status)})"

    def wait_blocked(self):
        """Waits until every thread of the REPL sleeps, that is until it blocks in its read: a
        Ctrl-C that comes just before the read starts cannot cut it short."""
        tasks = f"/proc/{self.pid}/task"
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            try:
                states = []
                for task in os.listdir(tasks):
                    with open(f"{tasks}/{task}/stat") as stat:
                        states.append(stat.read().rsplit(")", 1)[1].split()[0])
            except OSError:
                time.sleep(0.2)  # no /proc: give the REPL time instead
                return
            if all(state == "S" for state in states):
                return
            self._read(time.monotonic() + 0.01)
        raise Failure(f"the REPL never waited for input; output {self.out[-300:]!r}")

    def prompt(self, pattern=">>> "):
        """Waits for the prompt and then for the editor to take the terminal over: libedit
        writes the prompt before it switches the line discipline off, and a key that arrives
        earlier (Ctrl-C, Ctrl-D, Ctrl-W) is handled by the terminal itself."""
        self.expect(pattern)
        deadline = time.monotonic() + WAIT
        while termios.tcgetattr(self.fd)[3] & termios.ICANON:
            if time.monotonic() >= deadline:
                raise Failure(f"the editor never took the terminal after {pattern!r}")
            self._read(time.monotonic() + 0.01)
        self.wait_blocked()

    def send(self, keys):
        os.write(self.fd, keys.encode())

    def entry(self, keys, output):
        """Types keys at a fresh prompt and waits for a line of output."""
        self.prompt()
        self.send(keys)
        self.expect(r"\n" + re.escape(output) + r"\r\n")

    def wait_exit(self):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid != 0:
                self.status = status
                while self._read(time.monotonic() + 0.2):
                    pass
                return os.waitstatus_to_exitcode(status)
            self._read(min(deadline, time.monotonic() + 0.05))
        raise Failure(f"still running; output {self.out[-300:]!r}")

    def close(self):
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)


def case(name, home_dir=home):
    def run(body):
        global passed, failed
        repl = Repl(home_dir)
        try:
            body(repl)
            passed += 1
        except Failure as problem:
            failed += 1
            print(f"FAIL {name}\n    {problem}")
        finally:
            repl.close()
    return run


UP, LEFT, HOME, END = "\x1b[A", "\x1b[D", "\x1b[H", "\x1b[F"


@case("editing keys")
def _(repl):
    for keys, output in [
        (f"print(12{LEFT}3{END})\r", "132"),
        (f"rint(6){HOME}p\r", "6"),
        ("int(5\x01pr\x05)\r", "5"),  # Ctrl-A, Ctrl-E
        ("oops\x01\x0bprint(8)\r", "8"),  # Ctrl-K
        ("print(7) junk\x17\r", "7"),  # Ctrl-W
    ]:
        repl.entry(keys, output)


@case("Up recalls the previous entry")
def _(repl):
    repl.entry("print(40 + 2)\r", "42")
    repl.entry(f"{UP}\r", "42")


@case("Tab completes builtins and variables, and lists what fits")
def _(repl):
    repl.entry("pri\t(3)\r", "3")
    repl.prompt()
    repl.send("let counter_value = 11\r")
    repl.entry("print(counter_v\t)\r", "11")
    repl.prompt()
    repl.send("in\t")
    repl.expect(r"\nin +index_of +input +insert\b")  # library functions complete too


@case("Tab after a dot completes a module's operations and a script module's exports")
def _(repl):
    with open("shapes.mw", "w") as module:
        module.write("def area_of(w, h) { return w * h }\n")
    repl.prompt()
    repl.send("use files\r")
    repl.entry('print(files.exi\t("shapes.mw"))\r', "true")
    repl.prompt()
    repl.send("use shapes\r")
    repl.entry("print(shapes.are\t(2, 3))\r", "6")


@case("Ctrl-C at the prompt drops the open entry")
def _(repl):
    repl.prompt()
    repl.send("print(1\r")
    repl.prompt(r"\.\.\. ")
    repl.send("\x03")
    repl.prompt(r"\^C\r\n>>> ")
    repl.send("print(2)\r")
    repl.expect(r"\r\n2\r\n>>> ")


@case("Ctrl-C stops a running entry and the REPL goes on")
def _(repl):
    repl.entry('print("spinning") while true { }\r', "spinning")
    repl.send("\x03")
    repl.entry("let n = 0 while n < 1000 { n += 1 } print(n)\r", "1000")
    repl.prompt()
    repl.send('let answer = input("name? ")\r')
    repl.expect(r"\r\nname\? ")  # the prompt of input(), not the echo of the line
    repl.wait_blocked()
    repl.send("\x03")
    repl.entry("print(3)\r", "3")


@case("a Ctrl-C that a started program outlives does not end the REPL's wait for it")
def _(repl):
    repl.prompt()
    repl.send("use files\r")
    repl.prompt()
    repl.send('print(files.start("sleep", "1"))\r')
    repl.expect(r"\r\n")
    repl.wait_blocked()
    os.kill(repl.pid, signal.SIGINT)  # the interpreter's handler only: the program goes on
    repl.expect(r"0\r\n")
    repl.entry("print(4)\r", "4")


@case("an entry that is one expression shows its value as a script writes it, and only then")
def _(repl):
    for keys, output in [
        ("1 + 2\r", "=> 3"),
        ('"a" + "b"\r', '=> "ab"'),
        ('"say \\"hi\\"\\n"\r', '=> "say \\"hi\\"\\n"'),
        ("[1, 2.5, 3.0]\r", "=> [1, 2.5, 3.0]"),
        ('{"k": true, "n": [1, "a"]}\r', '=> {"k": true, "n": [1, "a"]}'),
        ("let x = 5 print(x)\r", "5"),  # statements show nothing
        ("x\r", "=> 5"),
    ]:
        repl.entry(keys, output)
    start = len(repl.out)
    for keys in ["nope\r", "null\r", "print(6)\r"]:  # an error, null, and print's null
        repl.prompt()
        repl.send(keys)
    repl.expect(r"\n6\r\n>>> ")
    if b"=> " in repl.out[start:]:
        raise Failure(f"an error or null showed a value: {repl.out[start:]!r}")


@case("exit() and quit() end the session at a terminal")
def _(repl):
    repl.prompt()
    repl.send("quit()\r")
    repl.expect("Goodbye!")
    if repl.wait_exit() != 0:
        raise Failure(f"output {repl.out!r}")
    again = Repl()
    try:
        again.prompt()
        again.send("  exit()  \r")
        again.expect("Goodbye!")
        if again.wait_exit() != 0:
            raise Failure(f"output {again.out!r}")
    finally:
        again.close()


@case("an entry Ctrl-C cuts short is abandoned whole")
def _(repl):
    for definition in ['let data = 5 let answer = "old"',
                       'def spin() { print("spinning") while true { } return 1 }',
                       'def slow(d) { print("spinning") while true { } return d + 1 }']:
        repl.prompt()
        repl.send(definition + "\r")
    # Neither the assignment nor the statements around the call complete with what it gave.
    for entry in ["data = slow(data)", 'print(concat("got: ", spin()))', "data = spin() + 1",
                  "data += spin()", "for i in [spin()] { print(i) }",
                  "try { return spin() } catch e { data = e }"]:
        repl.entry(entry + "\r", "spinning")
        repl.send("\x03")
    repl.prompt()
    repl.send('answer = input("name? ")\r')
    repl.expect(r"\r\nname\? ")
    repl.wait_blocked()
    repl.send("\x03")
    repl.entry("print(data) print(answer)\r", "5")
    repl.expect(r"old\r\n")
    if b"\ngot" in repl.out or b"ERROR" in repl.out:
        raise Failure(f"the cut-short entries went on: {repl.out!r}")


@case("Ctrl-D at an empty prompt ends the REPL")
def _(repl):
    repl.prompt()
    repl.send("\x04")
    status = repl.wait_exit()
    if status != 0 or b"Goodbye!" in repl.out:
        raise Failure(f"status {status}, output {repl.out!r}")


@case("the history outlives the REPL, a multi-line entry as one item")
def _(repl):
    repl.prompt()
    repl.send("def f() {\r")
    repl.prompt(r"\.\.\. ")
    repl.send("print(99)\r")
    repl.prompt(r"\.\.\. ")
    repl.send("}\r")
    repl.entry("f()\r", "99")
    repl.prompt()
    repl.send("exit\r")
    repl.expect("Goodbye!")
    repl.wait_exit()
    with open(os.path.join(home, ".marrow_history"), "rb") as saved:
        if b"f()" not in saved.read():
            raise Failure("f() is not in ~/.marrow_history")
    again = Repl()
    try:
        again.prompt()
        again.send(f"{UP}{UP}{UP}\r")  # exit, f(), then the whole definition
        again.entry("f()\r", "99")
    finally:
        again.close()


@case("a home folder that cannot hold the history is no obstacle", os.path.join(home, "missing"))
def _(repl):
    repl.entry("print(5)\r", "5")
    repl.prompt()
    repl.send("\x04")
    if repl.wait_exit() != 0:
        raise Failure(f"output {repl.out!r}")


print(f"counts {passed} {failed}")
EOF
)
pty_status=$?
printf '%s\n' "$pty_results" | grep -v '^counts ' | sed '/^$/d'
if [[ "$pty_results" =~ counts\ ([0-9]+)\ ([0-9]+) ]]; then
    passed=$((passed + BASH_REMATCH[1]))
    failed=$((failed + BASH_REMATCH[2]))
else
    fail "the pseudo-terminal cases ran" "python3 ended with status $pty_status"
fi

report
