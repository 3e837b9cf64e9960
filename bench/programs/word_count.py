N = 300000
# A text of N words drawn by a linear congruential generator from a vocabulary of eight,
# cut with split; each word is looked up in a dict of string keys and counted.


def main():
    vocabulary = ["river", "stone", "cloud", "ember", "maple", "harbor", "quartz", "willow"]
    index = {"river": 0, "stone": 1, "cloud": 2, "ember": 3, "maple": 4, "harbor": 5,
             "quartz": 6, "willow": 7}
    parts = ["river"]
    seed = 7
    for _ in range(1, N):
        seed = seed * 16807 % 2147483647
        parts.append(vocabulary[seed % 8])
    words = " ".join(parts).split(" ")
    letters = c0 = c1 = c2 = c3 = rest = 0
    for w in words:
        letters += len(w)
        k = index[w]
        if k == 0:
            c0 += 1
        elif k == 1:
            c1 += 1
        elif k == 2:
            c2 += 1
        elif k == 3:
            c3 += 1
        else:
            rest += 1
    print(len(words))
    print(letters)
    print(c0)
    print(c1)
    print(c2)
    print(c3)
    print(rest)


main()
