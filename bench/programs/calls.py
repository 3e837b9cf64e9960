N = 1000000
# Small-function calls: each turn calls add, square and mul, so 3 * N calls in all.


def mul(a, b):
    return a * b


def square(x):
    return mul(x, x)


def add(a, b):
    return a + b


def main():
    acc = 0
    i = 0
    while i < N:
        acc = add(acc, square(i % 10))
        i += 1
    print(acc)


main()
