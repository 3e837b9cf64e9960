N = 100000
# Merge sort written in the language: N pseudo-random integers sorted by recursive halving
# and merging into new lists; then a checksum over the sorted order.


def merge(a, b):
    out = []
    i = j = 0
    na, nb = len(a), len(b)
    while i < na and j < nb:
        if a[i] <= b[j]:
            out.append(a[i])
            i += 1
        else:
            out.append(b[j])
            j += 1
    while i < na:
        out.append(a[i])
        i += 1
    while j < nb:
        out.append(b[j])
        j += 1
    return out


def sort_range(a, lo, hi):
    if hi - lo < 2:
        if hi > lo:
            return [a[lo]]
        return []
    mid = (lo + hi) // 2
    return merge(sort_range(a, lo, mid), sort_range(a, mid, hi))


def main():
    a = []
    seed = 42
    for _ in range(N):
        seed = seed * 16807 % 2147483647
        a.append(seed % 32768)
    s = sort_range(a, 0, len(a))
    check = 0
    for v in s:
        check = (check * 31 + v) % 1000003
    print(s[0])
    print(s[len(s) // 2])
    print(s[-1])
    print(check)


main()
