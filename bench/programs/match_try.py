N = 1000000
# Dispatch by match and calls guarded by try: each turn classifies a number through a match
# inside a try, then counts the class with a match on strings.


def classify(n):
    match n % 6:
        case 0:
            return "zero"
        case 1:
            return "one"
        case 2:
            return "two"
        case 3:
            return "three"
        case _:
            return "many"


def checked(n):
    try:
        return classify(n)
    except Exception:
        return "failed"


def main():
    zero = small = many = 0
    for i in range(N):
        match checked(i):
            case "zero":
                zero += 1
            case "one":
                small += 1
            case "two":
                small += 2
            case "three":
                small += 3
            case _:
                many += 1
    print(zero)
    print(small)
    print(many)


main()
