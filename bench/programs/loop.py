N = 10000000
# An integer while loop: N turns of a comparison, two additions and two assignments.


def main():
    total = 0
    i = 0
    while i < N:
        total = total + i
        i = i + 1
    print(total)


main()
