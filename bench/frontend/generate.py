#!/usr/bin/env python3
"""Generates a large Marrow script of typical code and the same program in Lua.

    generate.py MEGABYTES OUT.mw OUT.lua [--seed S]

The script is a long run of function definitions (lets, assignments, compound
assignments, ifs with and without else, whiles, for loops over ranges, calls, arrays,
dicts, string concatenation, line and block comments), each statement written twice:
once in Marrow, once in Lua. Nothing is called at the top level and there is no main,
so running the Marrow file does little beyond lexing and parsing it. Generation is
deterministic for a given seed, and a larger file starts with the functions of a
smaller one. The number of functions is printed on standard output.
"""

import argparse
import random

STEMS = ["total", "count", "limit", "index", "score", "width", "offset", "step", "level", "weight"]
TEXT_STEMS = ["label", "name", "title", "message", "prefix", "line"]
WORDS = ["alpha", "beta", "gamma", "delta", "ready", "value", "cache", "error", "frame", "point"]
COMMENTS = [
    "keep the running total inside the limit",
    "walk the items once and collect what matches",
    "the label is rebuilt on every pass",
    "a small helper used by the update step",
    "values below zero are clamped later",
    "TODO: check the boundary case again",
]
MAX_DEPTH = 3


class Pair:
    """Two programs written side by side, one line at a time."""

    def __init__(self):
        self.mw = []
        self.lua = []

    def line(self, depth, mw, lua):
        pad = "  " * depth
        self.mw.append(pad + mw + "\n")
        self.lua.append(pad + lua + "\n")


class Function:
    """What a function being generated has in scope."""

    def __init__(self, params):
        self.numbers = list(params)
        self.texts = []
        self.arrays = []
        self.dicts = []
        self.loop_vars = 0
        self.locals = len(params)


class Generator:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.functions = []  # (name, parameter count) of the functions written so far

    def pick(self, items):
        return self.rng.choice(items)

    def chance(self, p):
        return self.rng.random() < p

    # Expressions: each returns (marrow text, lua text).

    def number_atom(self, fn):
        r = self.rng.random()
        if r < 0.3:
            v = str(self.rng.randint(0, 999))
            return v, v
        if r < 0.35:
            v = f"{self.rng.randint(0, 99)}.{self.rng.randint(0, 99)}"
            return v, v
        if r < 0.7:
            v = self.pick(fn.numbers)
            return v, v
        if r < 0.8 and fn.arrays:
            a = self.pick(fn.arrays)
            if self.chance(0.5):
                return f"len({a})", f"#{a}"
            i = self.pick(fn.numbers)
            return f"{a}[{i} % len({a})]", f"{a}[{i} % #{a} + 1]"
        if r < 0.9 and fn.dicts:
            d = self.pick(fn.dicts)
            return f'{d}["size"]', f'{d}["size"]'
        if self.functions:
            return self.call(fn)
        return "1", "1"

    def number_expr(self, fn, depth=0):
        if depth >= 2 or self.chance(0.4):
            return self.number_atom(fn)
        op = self.pick(["+", "-", "*", "/", "%", "+", "-"])
        lm, ll = self.number_expr(fn, depth + 1)
        rm, rl = self.number_expr(fn, depth + 1)
        if op in "/%":
            rm = rl = str(self.rng.randint(2, 9))
        if self.chance(0.25):
            return f"({lm} {op} {rm})", f"({ll} {op} {rl})"
        return f"{lm} {op} {rm}", f"{ll} {op} {rl}"

    def text_expr(self, fn):
        r = self.rng.random()
        word = self.pick(WORDS)
        if r < 0.25 or not fn.texts:
            literal = f'"{word} {self.rng.randint(0, 99)}: "'
            return literal, literal
        t = self.pick(fn.texts)
        if r < 0.5:
            return f'{t} + "{word}"', f'{t} .. "{word}"'
        if r < 0.65:
            n = self.pick(fn.numbers)
            return f'concat({t}, "-", {n})', f'concat({t}, "-", {n})'
        if r < 0.8:
            return f"upper({t})", f"string.upper({t})"
        if r < 0.9 and fn.dicts:
            d = self.pick(fn.dicts)
            return f'"[" + {d}["name"] + "] " + {t}', f'"[" .. {d}["name"] .. "] " .. {t}'
        return f"{t}.lower()", f"{t}:lower()"

    def condition(self, fn, depth=0):
        r = self.rng.random()
        if r < 0.55:
            op = self.pick(["<", ">", "<=", ">=", "==", "!="])
            lm, ll = self.number_atom(fn)
            rm, rl = self.number_atom(fn)
            lua_op = "~=" if op == "!=" else op
            return f"{lm} {op} {rm}", f"{ll} {lua_op} {rl}"
        if r < 0.7 and fn.texts:
            t = self.pick(fn.texts)
            w = self.pick(WORDS)
            return f'contains({t}, "{w}")', f'contains({t}, "{w}")'
        if r < 0.85 and depth == 0:
            lm, ll = self.condition(fn, 1)
            rm, rl = self.condition(fn, 1)
            op = self.pick(["and", "or"])
            return f"{lm} {op} {rm}", f"{ll} {op} {rl}"
        if depth == 0:
            m, lu = self.condition(fn, 1)
            return f"not ({m})", f"not ({lu})"
        n = self.pick(fn.numbers)
        return f"{n} > 0", f"{n} > 0"

    def call(self, fn):
        """A call of an earlier function with names and literals as arguments."""
        name, count = self.pick(self.functions[-200:])
        args = [self.pick(fn.numbers) if self.chance(0.7) else str(self.rng.randint(0, 99)) for _ in range(count)]
        text = f"{name}({', '.join(args)})"
        return text, text

    def array_literal(self, fn):
        items = [self.number_atom(fn) for _ in range(self.rng.randint(0, 5))]
        return "[" + ", ".join(i[0] for i in items) + "]", "{" + ", ".join(i[1] for i in items) + "}"

    def dict_literal(self, fn, name):
        sm, sl = self.number_expr(fn)
        word = self.pick(WORDS)
        tags = ", ".join(f'"{w}"' for w in self.rng.sample(WORDS, 3))
        return (
            f'{{name: "{name}", size: {sm}, kind: "{word}", tags: [{tags}]}}',
            f'{{name = "{name}", size = {sl}, kind = "{word}", tags = {{{tags}}}}}',
        )

    # Statements.

    def declare(self, out, fn, name_base):
        """A let at the top of the function body: a new number, text, array or dict."""
        name = f"{name_base}{fn.locals}"
        fn.locals += 1
        r = self.rng.random()
        if r < 0.45:
            m, lu = self.number_expr(fn)
            out.line(1, f"let {name} = {m}", f"local {name} = {lu}")
            fn.numbers.append(name)
        elif r < 0.7:
            name = f"{self.pick(TEXT_STEMS)}{fn.locals}"
            m, lu = self.text_expr(fn)
            out.line(1, f"let {name} = {m}", f"local {name} = {lu}")
            fn.texts.append(name)
        elif r < 0.88:
            name = f"items{fn.locals}"
            m, lu = self.array_literal(fn)
            out.line(1, f"let {name} = {m}", f"local {name} = {lu}")
            fn.arrays.append(name)
        else:
            name = f"config{fn.locals}"
            m, lu = self.dict_literal(fn, name)
            out.line(1, f"let {name} = {m}", f"local {name} = {lu}")
            fn.dicts.append(name)

    def simple(self, out, fn, depth):
        r = self.rng.random()
        target = self.pick(fn.numbers)
        if r < 0.3:
            m, lu = self.number_expr(fn)
            out.line(depth, f"{target} = {m}", f"{target} = {lu}")
        elif r < 0.5:
            op = self.pick(["+", "-", "*"])
            m, lu = self.number_atom(fn)
            out.line(depth, f"{target} {op}= {m}", f"{target} = {target} {op} {lu}")
        elif r < 0.62 and fn.texts:
            t = self.pick(fn.texts)
            m, lu = self.text_expr(fn)
            out.line(depth, f"{t} = {m}", f"{t} = {lu}")
        elif r < 0.72 and fn.arrays:
            a = self.pick(fn.arrays)
            m, lu = self.number_expr(fn)
            out.line(depth, f"{a} = push({a}, {m})", f"{a} = push({a}, {lu})")
        elif r < 0.82 and fn.texts:
            out.line(depth, f"print({self.pick(fn.texts)})", f"print({self.pick(fn.texts)})")
        elif self.functions:
            m, lu = self.call(fn)
            out.line(depth, m, lu)
        else:
            out.line(depth, f"print({target})", f"print({target})")
        if self.chance(0.08):
            out.line(depth, "# " + self.pick(COMMENTS), "-- " + self.pick(COMMENTS))

    def block(self, out, fn, depth, count):
        for _ in range(count):
            self.statement(out, fn, depth)

    def statement(self, out, fn, depth):
        r = self.rng.random()
        if depth >= MAX_DEPTH or r < 0.55:
            self.simple(out, fn, depth)
        elif r < 0.75:
            cm, cl = self.condition(fn)
            out.line(depth, f"if {cm} {{", f"if {cl} then")
            self.block(out, fn, depth + 1, self.rng.randint(1, 3))
            if self.chance(0.5):
                out.line(depth, "} else {", "else")
                self.block(out, fn, depth + 1, self.rng.randint(1, 3))
            out.line(depth, "}", "end")
        elif r < 0.87:
            cm, cl = self.condition(fn)
            out.line(depth, f"while {cm} {{", f"while {cl} do")
            self.block(out, fn, depth + 1, self.rng.randint(1, 3))
            if self.chance(0.3):
                out.line(depth + 1, f"if {cm} {{", f"if {cl} then")
                out.line(depth + 2, "break", "break")
                out.line(depth + 1, "}", "end")
            out.line(depth, "}", "end")
        else:
            var = f"i{fn.loop_vars}"
            fn.loop_vars += 1
            hm, hl = self.number_atom(fn)
            out.line(depth, f"for {var} in 0..{hm} {{", f"for {var} = 0, {hl} - 1 do")
            fn.numbers.append(var)
            self.block(out, fn, depth + 1, self.rng.randint(1, 3))
            fn.numbers.remove(var)
            out.line(depth, "}", "end")

    def function(self, out, index):
        name = f"{self.pick(['update', 'compute', 'render', 'check', 'collect', 'scan'])}_{index}"
        params = self.rng.sample(["a", "b", "c", "x", "y", "n", "limit", "count"], self.rng.randint(1, 4))
        fn = Function(params)
        if self.chance(0.5):
            out.line(0, f"# {name}: {self.pick(COMMENTS)}", f"-- {name}: {self.pick(COMMENTS)}")
        if self.chance(0.15):
            text = self.pick(COMMENTS)
            out.line(0, f"/* {text}", f"--[[ {text}")
            out.line(0, f"   {self.pick(COMMENTS)} */", f"   {self.pick(COMMENTS)} ]]")
        out.line(0, f"def {name}({', '.join(params)}) {{", f"function {name}({', '.join(params)})")
        for _ in range(self.rng.randint(2, 6)):
            self.declare(out, fn, self.pick(STEMS))
        self.block(out, fn, 1, self.rng.randint(3, 8))
        m, lu = self.number_expr(fn)
        out.line(1, f"return {m}", f"return {lu}")
        out.line(0, "}", "end")
        out.line(0, "", "")
        self.functions.append((name, len(params)))


def generate(megabytes, seed):
    """Returns (marrow text, lua text, number of functions)."""
    gen = Generator(seed)
    out = Pair()
    header = "generated front-end benchmark: definitions only, nothing runs"
    out.line(0, f"# {header}", f"-- {header}")
    target = int(megabytes * 1024 * 1024)
    size = 0
    index = 0
    while size < target:
        start = len(out.mw)
        gen.function(out, index)
        size += sum(len(line) for line in out.mw[start:])
        index += 1
    return "".join(out.mw), "".join(out.lua), index


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("megabytes", type=float)
    parser.add_argument("marrow_out")
    parser.add_argument("lua_out")
    parser.add_argument("--seed", type=int, default=2024)
    args = parser.parse_args()
    mw, lua, count = generate(args.megabytes, args.seed)
    with open(args.marrow_out, "w", encoding="utf-8") as f:
        f.write(mw)
    with open(args.lua_out, "w", encoding="utf-8") as f:
        f.write(lua)
    print(count)


if __name__ == "__main__":
    main()
