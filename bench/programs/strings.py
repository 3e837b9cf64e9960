N = 400000
# Text processing: builds a text of N words, splits it at spaces, counts the words
# that contain "ab", and totals the lengths of the words in upper case.


def main():
    stems = ["alpha", "beta", "gamma", "abacus", "delta", "crab", "lambda", "zeta"]
    # A list joined once: on this kind of machine CPython's `text +=` copies the
    # growing text on every append (see string_build), which would swamp the rest.
    parts = ["start"]
    i = 0
    while i < N:
        parts.append(stems[i % 8] + str(i % 100))
        i += 1
    text = " ".join(parts)
    words = text.split(" ")
    with_ab = 0
    total = 0
    for w in words:
        if "ab" in w:
            with_ab += 1
        total += len(w.upper())
    print(len(text))
    print(len(words))
    print(with_ab)
    print(total)


main()
