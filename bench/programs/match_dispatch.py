N = 300000
# A small stack machine: a dispatch loop that matches on instruction names and keeps its
# state in two-element lists.


def main():
    program = ["push", "add", "push", "mul", "dup", "sub", "swap", "drop"]
    top = [1, 0]
    steps = 0
    i = 0
    while i < N:
        op = program[i % 8]
        match op:
            case "push":
                top = [top[0] + 1, top[1]]
            case "add":
                top = [top[0] + top[1], top[1] + 1]
            case "mul":
                top = [top[0] * 3 % 1000003, top[1]]
            case "dup":
                top = [top[0], top[0] % 1000]
            case "sub":
                top = [top[0] - top[1], top[1]]
            case "swap":
                top = [top[1], top[0] % 1000]
            case _:
                steps += 1
        i += 1
    print(top[0])
    print(top[1])
    print(steps)


main()
