N = 200000
# Updates in place: a list rewritten element by element with a[i] = v and a dict filled key by
# key with d[k] = v; then both are folded.


def main():
    a = []
    i = 0
    while i < N:
        a.append(0)
        i += 1
    i = 0
    while i < N:
        a[i] = i * 7 % 1000
        i += 1
    d = {}
    i = 0
    while i < N:
        d[str(i)] = i % 1000
        i += 1
    check = 0
    for x in a:
        check = (check * 31 + x) % 1000000007
    i = 0
    while i < N:
        check = (check * 31 + d[str(i)]) % 1000000007
        i += 1
    print(len(a))
    print(len(d))
    print(check)


main()
