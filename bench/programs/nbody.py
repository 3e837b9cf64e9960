N = 20000
# N steps of five bodies in the plane: each body a dict of floats, the bodies in a list
# rebuilt every step, pairwise attraction through small functions.
import math


def body(x, y, vx, vy, m):
    return {"x": x, "y": y, "vx": vx, "vy": vy, "m": m}


def dist2(dx, dy):
    return dx * dx + dy * dy + 0.01


def pull(b, o):
    dx = o["x"] - b["x"]
    dy = o["y"] - b["y"]
    d2 = dist2(dx, dy)
    f = o["m"] / (d2 * math.sqrt(d2))
    return [dx * f, dy * f]


def step(bodies, dt):
    moved = []
    n = len(bodies)
    for i in range(n):
        b = bodies[i]
        ax = 0.0
        ay = 0.0
        for j in range(n):
            if j != i:
                a = pull(b, bodies[j])
                ax += a[0]
                ay += a[1]
        vx = b["vx"] + ax * dt
        vy = b["vy"] + ay * dt
        moved.append(body(b["x"] + vx * dt, b["y"] + vy * dt, vx, vy, b["m"]))
    return moved


def energy(bodies):
    e = 0.0
    for b in bodies:
        e += 0.5 * b["m"] * (b["vx"] * b["vx"] + b["vy"] * b["vy"])
    return e


def main():
    bodies = [body(0.0, 0.0, 0.0, 0.0, 10.0), body(1.0, 0.0, 0.0, 3.0, 0.1),
              body(0.0, 2.0, -2.2, 0.0, 0.2), body(-3.0, 0.0, 0.0, -1.8, 0.05),
              body(0.0, -4.0, 1.5, 0.0, 0.3)]
    for _ in range(N):
        bodies = step(bodies, 0.001)
    print(math.floor(energy(bodies) * 1000.0))
    print(math.floor(bodies[1]["x"] * 1000.0))


main()
