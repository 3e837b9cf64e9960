N = 20000
# A record rebuilt from its own fields each turn: a dict holding a growing list and a count.


def main():
    state = {"items": [], "n": 0}
    i = 0
    while i < N:
        items = state["items"]
        items.append(i % 97)
        state = {"items": items, "n": state["n"] + 1}
        i += 1
    check = 0
    for x in state["items"]:
        check = (check * 31 + x) % 1000000007
    print(state["n"])
    print(check)


main()
