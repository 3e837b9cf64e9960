# The same scene as scene.mw in pygame: 1000 filled circles of radius 10 and 1000 filled
# rectangles per frame, no frame cap; prints the frames per second.
import os
import time

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ["PYGAME_HIDE_SUPPORT_PROMPT"] = "1"
import pygame

FRAMES = int(os.environ.get("BENCH_FRAMES", "300"))
WARMUP = 20
pygame.display.init()
screen = pygame.display.set_mode((640, 480))
red = (230, 60, 50)
blue = (60, 120, 230)
total = 0.0
last = time.perf_counter()
for frame in range(FRAMES + WARMUP):
    screen.fill((0, 0, 0))
    for i in range(1000):
        pygame.draw.circle(screen, red, ((i * 53 + frame) % 620 + 10, (i * 97 + frame) % 460 + 10), 10)
    for i in range(1000):
        pygame.draw.rect(screen, blue, ((i * 71 + frame) % 620, (i * 31 + frame) % 460, 20, 15))
    pygame.display.flip()
    now = time.perf_counter()
    if frame >= WARMUP:
        total += now - last
    last = now
if FRAMES > 0:
    print(FRAMES / total)
