N = 1
# Recursive Fibonacci: about 1.6 million calls of a two-line function per round.


def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


def main():
    total = 0
    rnd = 0
    while rnd < N:
        total += fib(30)
        rnd += 1
    print(total)


main()
