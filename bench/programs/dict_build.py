N = 200000
# A dict of N string keys, then every key looked up again: the memory of a large dict and
# string-keyed lookups.


def main():
    d = {}
    for i in range(N):
        d["k" + str(i)] = i
    s = 0
    for j in range(N):
        s += d["k" + str(j)]
    print(len(d))
    print(s)


main()
