N = 20000
# An array grown through a helper: each turn passes the list to a function that appends to
# it and rebinds the variable to the result; then a loop folds the list.


def add(arr, x):
    arr.append(x)
    return arr


def main():
    items = []
    i = 0
    while i < N:
        items = add(items, i * 7 % 1000)
        i += 1
    check = 0
    for x in items:
        check = (check * 31 + x) % 1000000007
    print(len(items))
    print(check)


main()
