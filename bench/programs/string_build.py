N = 200000
# Builds a string of N characters with N appends of one character.


def main():
    s = ""
    i = 0
    while i < N:
        s += "x"
        i += 1
    print(len(s))


main()
