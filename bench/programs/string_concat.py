N = 200000
# A string grown by s = s + piece, the form new users write first.


def main():
    s = ""
    i = 0
    while i < N:
        s = s + "ab"
        i += 1
    print(len(s))


main()
