N = 1000000
# A sequence kept on a stack: each turn peeks at the top and pushes the next value
# of a linear congruential generator computed from it; then a loop folds the stack.


def main():
    stack = [1]
    i = 1
    while i < N:
        stack.append(stack[-1] * 16807 % 2147483647)
        i += 1
    check = 0
    for x in stack:
        check = (check * 31 + x % 1000) % 1000000007
    print(len(stack))
    print(stack[-1])
    print(check)


main()
