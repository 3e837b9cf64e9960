# Draws sprite.png, the bench's 24 by 24 sprite: a ship-like arrow with soft edges on a
# transparent ground. Run by run.sh with Debian's python3-pygame.
import os
import sys

os.environ["PYGAME_HIDE_SUPPORT_PROMPT"] = "1"
import pygame

surface = pygame.Surface((24, 24), pygame.SRCALPHA)
pygame.draw.polygon(surface, (240, 200, 60, 255), [(12, 1), (22, 22), (12, 17), (2, 22)])
pygame.draw.circle(surface, (80, 160, 240, 200), (12, 12), 4)
pygame.image.save(surface, sys.argv[1])
