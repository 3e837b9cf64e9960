#!/usr/bin/env python3
"""Writes random Marrow programs that follow the grammar: functions, bounded loops, match, try,
arrays, dicts, strings, arithmetic and the errors they run into. The same seed always gives the
same program. Every loop has a bound and no function calls itself without a shrinking depth, so
a program ends in a fraction of a second; nothing reads input, the clock or random numbers, so
its output is the same on every run.

    generate_program.py SEED [SEED ...]     (each program to standard output, in turn)
    generate_program.py --out DIR FIRST COUNT    (DIR/gen_SEED.mw for COUNT seeds from FIRST)
"""

import os
import random
import sys

BUILTINS_1 = ["len", "upper", "lower", "reverse", "abs", "sqrt", "floor", "ceil", "round",
              "typeof", "is_number", "is_string", "is_array", "is_dict", "pop", "to_string",
              "to_number", "trim", "keys"]
BUILTINS_2 = ["contains", "split", "push", "pow", "min", "max", "join"]
BINARY = ["+", "-", "*", "/", "%", "**", "==", "!=", "<", ">", "<=", ">=", "and", "or"]
ARITH = ["+", "-", "*", "/", "%"]
WORDS = ["a", "b", "x", "key", "name", "", " ", "héllo", "日本", "a,b,,c", "\\n", "\\t", "\\\"q\\\"",
         "0", "12", "-3", "2.5", "true", "ab\\\\cd", "🎉", "e\u0301"]


class Program:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.lines = []
        self.functions = []  # (name, parameter count)
        self.counter = 0

    # -- helpers ---------------------------------------------------------------------------
    def fresh(self, prefix):
        self.counter += 1
        return f"{prefix}{self.counter}"

    def chance(self, p):
        return self.r.random() < p

    def emit(self, depth, text):
        self.lines.append("    " * depth + text)

    # -- expressions -----------------------------------------------------------------------
    def number(self):
        r = self.r
        pick = r.random()
        if pick < 0.6:
            return str(r.randint(0, 20))
        if pick < 0.75:
            return str(r.choice([0, 1, 2, 3, 7, 10, 100, 255, 1000, 65536]))
        if pick < 0.85:
            return str(r.choice([9223372036854775807, 4611686018427387904, 2147483647, 4294967296]))
        return repr(round(r.uniform(-50, 50), r.randint(0, 3)))

    def string(self):
        return '"' + self.r.choice(WORDS) + '"'

    def literal(self, names):
        pick = self.r.random()
        if pick < 0.45:
            return self.number()
        if pick < 0.7:
            return self.string()
        if pick < 0.8:
            return self.r.choice(["true", "false"])
        if names and pick < 0.97:
            return self.r.choice(names)
        return self.r.choice(["undefined_name", "null"])

    def array(self, names, depth):
        items = [self.expr(names, depth + 1) for _ in range(self.r.randint(0, 4))]
        return "[" + ", ".join(items) + "]"

    def dict_(self, names, depth):
        keys = ["a", "b", "n", "s", "k", "name", "xs"]
        pairs = [f"{self.r.choice(keys)}: {self.expr(names, depth + 1)}"
                 for _ in range(self.r.randint(0, 4))]
        return "{" + ", ".join(pairs) + "}"

    def call(self, names, depth):
        r = self.r
        pick = r.random()
        if self.functions and pick < 0.3:
            name, count = r.choice(self.functions)
            count += r.choice([0, 0, 0, 0, -1, 1])  # now and then the wrong count
            args = [self.expr(names, depth + 1) for _ in range(max(count, 0))]
            return f"{name}({', '.join(args)})"
        if pick < 0.6:
            return f"{r.choice(BUILTINS_1)}({self.expr(names, depth + 1)})"
        if pick < 0.85:
            return (f"{r.choice(BUILTINS_2)}({self.expr(names, depth + 1)}, "
                    f"{self.expr(names, depth + 1)})")
        if pick < 0.9:
            return (f"slice({self.expr(names, depth + 1)}, {self.small(names)}, "
                    f"{self.small(names)})")
        if pick < 0.95:
            parts = [self.expr(names, depth + 1) for _ in range(r.randint(0, 4))]
            return f"concat({', '.join(parts)})"
        return f"{r.choice(['min', 'max'])}({', '.join(self.expr(names, depth + 1) for _ in range(3))})"

    def small(self, names):
        if names and self.chance(0.3):
            return self.r.choice(names)
        return str(self.r.randint(-2, 8))

    # Expressions that mostly stay of one kind, so that programs also take the paths past the
    # type errors.
    def num_expr(self, names, depth):
        r = self.r
        if depth > 3 or self.chance(0.35):
            if names and self.chance(0.3):
                return r.choice(names)
            return self.number()
        pick = r.random()
        if pick < 0.6:
            return f"{self.num_expr(names, depth + 1)} {r.choice(ARITH + ['**', '<', '=='])} " \
                   f"{self.num_expr(names, depth + 1)}"
        if pick < 0.7:
            return f"({self.num_expr(names, depth + 1)})"
        if pick < 0.8:
            return f"len({self.str_expr(names, depth + 1)})"
        if pick < 0.9:
            return f"{r.choice(['abs', 'floor', 'round', 'sqrt'])}({self.num_expr(names, depth + 1)})"
        return f"-{self.num_expr(names, depth + 1)}"

    def str_expr(self, names, depth):
        r = self.r
        if depth > 3 or self.chance(0.4):
            return self.string()
        pick = r.random()
        if pick < 0.4:
            return f"{self.str_expr(names, depth + 1)} + {self.str_expr(names, depth + 1)}"
        if pick < 0.6:
            return f"concat({self.str_expr(names, depth + 1)}, {self.num_expr(names, depth + 1)})"
        if pick < 0.75:
            return f"{r.choice(['upper', 'lower'])}({self.str_expr(names, depth + 1)})"
        if pick < 0.9:
            return f"slice({self.str_expr(names, depth + 1)}, {r.randint(0, 3)}, {r.randint(0, 6)})"
        return f"{self.str_expr(names, depth + 1)} * {r.randint(0, 3)}"

    def expr(self, names, depth=0):
        r = self.r
        if depth == 0 and self.chance(0.4):
            return self.num_expr(names, 1) if self.chance(0.6) else self.str_expr(names, 1)
        if depth > 3:
            return self.literal(names)
        pick = r.random()
        if pick < 0.3:
            return self.literal(names)
        if pick < 0.5:
            op = r.choice(BINARY if self.chance(0.5) else ARITH)
            return f"{self.expr(names, depth + 1)} {op} {self.expr(names, depth + 1)}"
        if pick < 0.55:
            return f"({self.expr(names, depth + 1)})"
        if pick < 0.6:
            return f"{r.choice(['not ', '-', '!'])}{self.expr(names, depth + 1)}"
        if pick < 0.68:
            return self.array(names, depth)
        if pick < 0.74:
            return self.dict_(names, depth)
        if pick < 0.86:
            return self.call(names, depth)
        if pick < 0.88 and self.functions:
            name, count = r.choice(self.functions)
            args = ", ".join(self.expr(names, depth + 1) for _ in range(count))
            return r.choice([f"call({name}, {args})" if args else f"call({name})",
                             f"{name}({args})"])
        if pick < 0.92 and names:
            base = r.choice(names)
            if self.chance(0.5):
                return f"{base}[{self.expr(names, depth + 1)}]"
            return f"{base}.{r.choice(['a', 'b', 'n', 'name', 'xs', 'len'])}"
        if pick < 0.95:
            return f"{self.small(names)}..{self.small(names)}"
        return self.literal(names)

    # -- statements ------------------------------------------------------------------------
    def block(self, names, depth, in_loop, in_function, budget):
        names = list(names)
        for _ in range(self.r.randint(1, budget)):
            self.statement(names, depth, in_loop, in_function)

    def statement(self, names, depth, in_loop, in_function):
        r = self.r
        pick = r.random()
        nested = depth < 3
        if pick < 0.2 or not names:
            name = self.fresh("v")
            self.emit(depth, f"let {name} = {self.expr(names)}")
            names.append(name)
        elif pick < 0.3:
            self.emit(depth, f"{r.choice(names)} = {self.expr(names)}")
        elif pick < 0.38:
            op = r.choice(["+=", "-=", "*=", "/="])
            self.emit(depth, f"{r.choice(names)} {op} {self.expr(names)}")
        elif pick < 0.55:
            self.emit(depth, f"print({self.expr(names)})")
        elif pick < 0.63 and nested:
            self.emit(depth, f"if {self.expr(names)} {{")
            self.block(names, depth + 1, in_loop, in_function, 3)
            if self.chance(0.5):
                self.emit(depth, "} else {")
                self.block(names, depth + 1, in_loop, in_function, 3)
            self.emit(depth, "}")
        elif pick < 0.7 and nested:
            var = self.fresh("i")
            if self.chance(0.6):
                self.emit(depth, f"for {var} in {r.randint(-1, 2)}..{r.randint(0, 8)} {{")
            else:
                self.emit(depth, f"for {var} in {self.array(names, 2)} {{")
            self.block(names + [var], depth + 1, True, in_function, 4)
            self.emit(depth, "}")
        elif pick < 0.75 and nested:
            counter = self.fresh("w")
            self.emit(depth, f"let {counter} = 0")
            self.emit(depth, f"while {counter} < {r.randint(0, 6)} {{")
            self.emit(depth + 1, f"{counter} += 1")  # first, so continue cannot skip it
            self.block(names, depth + 1, True, in_function, 3)
            self.emit(depth, "}")
            names.append(counter)
        elif pick < 0.81 and nested:
            self.emit(depth, f"match {self.expr(names)} {{")
            for _ in range(r.randint(1, 4)):
                pattern = self.literal(names) if self.chance(0.8) else "_"
                if self.chance(0.5):
                    self.emit(depth + 1, f"{pattern} => {self.expr(names)}")
                else:
                    self.emit(depth + 1, f"{pattern} => {{")
                    self.block(names, depth + 2, in_loop, in_function, 2)
                    self.emit(depth + 1, "}")
            self.emit(depth, "}")
        elif pick < 0.86 and nested:
            err = self.fresh("e")
            self.emit(depth, "try {")
            self.block(names, depth + 1, in_loop, in_function, 3)
            self.emit(depth, f"}} catch {err} {{")
            self.block(names + [err], depth + 1, in_loop, in_function, 2)
            self.emit(depth, "}")
        elif pick < 0.875:
            # The shapes the interpreter runs in place: a variable grown from itself.
            name = r.choice(names)
            self.emit(depth, r.choice([
                f"{name} = {name} + {self.expr(names, 2)}",
                f"{name} = push({name}, {self.expr(names, 2)})",
                f"{name} = concat({name}, {self.expr(names, 2)})",
                f"{name} = {name}[{self.small(names)}]",
                f"{name} += {self.expr(names, 2)}",
            ]))
        elif pick < 0.9 and in_loop:
            self.emit(depth, r.choice(["break", "continue"]))
        elif pick < 0.93 and in_function:
            self.emit(depth, f"return {self.expr(names)}")
        else:
            self.emit(depth, f"{self.call(names, 0)}")

    def function(self):
        name = self.fresh("f")
        params = [self.fresh("p") for _ in range(self.r.randint(0, 3))]
        if params and self.chance(0.1):
            # A parameter named twice, or named as the global some functions declare.
            params[-1] = self.r.choice(params[:-1] + ["g0"])
        if self.chance(0.3):
            # A body of arithmetic alone, after a guard clause or not.
            names = params + ["g0"]
            self.emit(0, f"def {name}({', '.join(params)}) {{")
            if self.chance(0.5):
                value = "" if self.chance(0.2) else " " + self.expr(names, 2)
                self.emit(1, f"if {self.num_expr(names, 2)} < {self.number()} "
                             f"{{ return{value} }}")
            value = self.num_expr(names, 1)
            if self.functions and self.chance(0.4):
                # A call within, of an earlier function: pure or not, the right count or not.
                callee, count = self.r.choice(self.functions)
                count = max(0, count + (self.r.choice([-1, 1]) if self.chance(0.1) else 0))
                args = ", ".join(self.num_expr(names, 2) for _ in range(count))
                value = f"{value} {self.r.choice(ARITH)} {callee}({args})"
            self.emit(1, f"return {value}")
            self.emit(0, "}")
            self.functions.append((name, len(params)))
            return
        if self.chance(0.1):
            # A body of one match by literals of one kind (a dispatch).
            self.emit(0, f"def {name}({', '.join(params)}) {{")
            self.dispatch(params)
            self.emit(0, "}")
            self.functions.append((name, len(params)))
            return
        self.emit(0, f"def {name}({', '.join(params)}) {{")
        if self.chance(0.2):
            self.emit(1, "global g0")
            self.emit(1, f"g0 = g0 + {self.expr(params, 2)}")
        self.block(params, 1, False, True, 5)
        ending = self.r.random()
        if ending < 0.2:
            self.tail_match(params)
        elif ending < 0.35:
            self.tail_try(params)
        else:
            self.emit(1, "return" if self.chance(0.1) else f"return {self.expr(params)}")
        self.emit(0, "}")
        self.functions.append((name, len(params)))

    def tail_match(self, names):
        # A body that ends in a match: arms of one return mostly, others as any block.
        self.emit(1, f"match {self.expr(names)} {{")
        for _ in range(self.r.randint(1, 4)):
            pattern = self.literal(names) if self.chance(0.8) else "_"
            if self.chance(0.7):
                value = "" if self.chance(0.1) else " " + self.expr(names)
                self.emit(2, f"{pattern} => {{ return{value} }}")
            else:
                self.emit(2, f"{pattern} => {{")
                self.block(names, 3, False, True, 2)
                self.emit(2, "}")
        self.emit(1, "}")

    def dispatch(self, names):
        strings = self.chance(0.5)
        if strings:
            subject = self.r.choice(names + ["g0", self.string()]) if names else self.string()
        else:
            subject = self.num_expr(names + ["g0"], 2)
        self.emit(1, f"match {subject} {{")
        arms = self.r.randint(2, 5)
        for arm in range(arms):
            if self.chance(0.4 if arm == arms - 1 else 0.03):
                pattern = "_"
            else:
                pattern = self.string() if strings else str(self.r.randint(-3, 6))
            pick = self.r.random()
            if pick < 0.3:
                value = " " + self.literal(names)
            elif pick < 0.6:
                value = " " + self.num_expr(names + ["g0"], 2)
            elif pick < 0.85:
                value = " " + self.expr(names)
            else:
                self.emit(2, f"{pattern} => {{")
                self.block(names, 3, False, True, 2)
                self.emit(2, "}")
                continue
            self.emit(2, f"{pattern} => {{ return{value} }}")
        self.emit(1, "}")

    def tail_try(self, names):
        # A body that ends in a try: a try body of one return mostly.
        err = self.fresh("e")
        self.emit(1, "try {")
        if self.chance(0.75):
            self.emit(2, f"return {self.expr(names)}")
        else:
            self.block(names, 2, False, True, 3)
        self.emit(1, f"}} catch {err} {{")
        self.block(names + [err], 2, False, True, 2)
        self.emit(1, "}")

    def recursive_function(self):
        # Recursion with a depth that shrinks on every call, so it ends.
        name = self.fresh("rec")
        self.emit(0, f"def {name}(n, acc) {{")
        self.emit(1, "if n <= 0 { return acc }")
        self.emit(1, f"return {name}(n - 1, acc {self.r.choice(ARITH)} n)")
        self.emit(0, "}")
        self.emit(0, f"print({name}({self.r.randint(0, 60)}, {self.number()}))")

    def build(self):
        self.emit(0, f"let g0 = {self.expr([], 1)}")
        for _ in range(self.r.randint(0, 3)):
            self.function()
        if self.chance(0.3):
            self.recursive_function()
        names = ["g0"]
        for _ in range(self.r.randint(3, 14)):
            self.statement(names, 0, False, False)
        for name in names[-3:]:
            self.emit(0, f"print({name})")
        return "\n".join(self.lines) + "\n"


def main(argv):
    if len(argv) >= 1 and argv[0] == "--out":
        folder, first, count = argv[1], int(argv[2]), int(argv[3])
        os.makedirs(folder, exist_ok=True)
        for seed in range(first, first + count):
            with open(os.path.join(folder, f"gen_{seed}.mw"), "w", encoding="utf-8") as out:
                out.write(Program(seed).build())
        return 0
    for seed in argv:
        sys.stdout.write(Program(int(seed)).build())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
