N = 5000000
# A float while loop: N turns of float multiplications and additions on two variables.
import math


def main():
    x = 0.0
    y = 2.0
    i = 0
    while i < N:
        x = x + y * 0.5
        y = y * 0.9999999 + 0.0000001
        i = i + 1
    print(math.floor(x))
    print(math.floor(y * 1000000.0))


main()
