N = 1000000
# Builds an N-element array by appending, then sums it by index.


def main():
    a = []
    i = 0
    while i < N:
        a.append(i)
        i += 1
    total = 0
    j = 0
    while j < len(a):
        total += a[j]
        j += 1
    print(len(a))
    print(total)


main()
