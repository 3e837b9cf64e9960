# The same scene as sprites.mw in pygame: 2000 rotated, half-transparent 24 by 24 sprites and
# 50 text labels per frame, no frame cap; prints the frames per second. The labels are rendered
# each frame, as a pygame program draws text; the sprites rotate with pygame.transform.rotate.
import os
import time

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ["PYGAME_HIDE_SUPPORT_PROMPT"] = "1"
import pygame

FRAMES = int(os.environ.get("BENCH_FRAMES", "300"))
WARMUP = 20
pygame.display.init()
pygame.font.init()
screen = pygame.display.set_mode((640, 480))
sprite = pygame.image.load("sprite.png").convert_alpha()
font = pygame.font.Font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 14)
labels = ["Label %d" % i for i in range(50)]
white = (255, 255, 255)
total = 0.0
last = time.perf_counter()
for frame in range(FRAMES + WARMUP):
    screen.fill((0, 0, 0))
    for i in range(2000):
        image = pygame.transform.rotate(sprite, -((i * 7 + frame * 3) % 360))
        image.set_alpha(128 + i % 128)
        x, y = (i * 53 + frame) % 616, (i * 97 + frame) % 456
        # about the centre, as the sprite's 24 by 24 box
        screen.blit(image, (x + 12 - image.get_width() // 2, y + 12 - image.get_height() // 2))
    for i in range(50):
        screen.blit(font.render(labels[i], True, white), ((i * 131) % 560, (i * 37) % 460))
    pygame.display.flip()
    now = time.perf_counter()
    if frame >= WARMUP:
        total += now - last
    last = now
if FRAMES > 0:
    print(FRAMES / total)
