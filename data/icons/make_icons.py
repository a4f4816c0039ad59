#!/usr/bin/env python3
# Draws the source pictures of the default icons (32 x 32, a few colours of system.map each) and
# writes them as plain PPM files next to this script. The PPM files are kept in the tree; run this
# only to change a design.
import os

W = H = 32
COLOURS = {
    '.': (170, 170, 170), '#': (0, 0, 0), 'w': (255, 255, 255), 'b': (102, 136, 187),
    'r': (238, 68, 68), 'g': (68, 170, 68), 'y': (238, 204, 68), 'd': (102, 102, 102),
}


class Canvas:
    def __init__(self):
        self.px = [['.'] * W for _ in range(H)]

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.px[y][x] = c

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.px[y0][x] = self.px[y1][x] = c
        for y in range(y0, y1 + 1):
            self.px[y][x0] = self.px[y][x1] = c

    def box(self, x0, y0, x1, y1, fill, edge='#'):
        self.rect(x0, y0, x1, y1, fill)
        self.frame(x0, y0, x1, y1, edge)

    def dot(self, x, y, c):
        self.px[y][x] = c

    def ppm(self):
        rows = [' '.join('%d %d %d' % COLOURS[c] for c in row) for row in self.px]
        return 'P3\n%d %d\n255\n' % (W, H) + '\n'.join(rows) + '\n'


def disk():
    c = Canvas()
    c.box(4, 3, 27, 28, 'b')
    c.box(10, 3, 22, 11, 'd')
    c.rect(17, 5, 19, 9, 'b')
    c.box(8, 16, 23, 28, 'w')
    for y in (19, 22, 25):
        c.rect(10, y, 21, y, 'b')
    return c


def drawer():
    c = Canvas()
    c.box(5, 3, 26, 28, 'd')
    for top in (5, 17):
        c.box(7, top, 24, top + 9, 'w')
        c.box(13, top + 4, 18, top + 5, 'b')
    return c


def tool():
    c = Canvas()
    c.box(6, 4, 25, 11, 'd')   # hammer head
    c.rect(6, 4, 9, 11, '#')
    c.box(13, 11, 18, 28, 'y')  # handle
    return c


def project():
    c = Canvas()
    c.box(7, 3, 24, 28, 'w')
    for i in range(6):  # folded corner
        for j in range(6 - i):
            c.dot(24 - j, 3 + i, '.')
        c.dot(24 - (5 - i), 3 + i, '#')
    c.rect(19, 9, 24, 9, '#')
    c.rect(19, 3, 19, 9, '#')
    for y in range(12, 27, 3):
        c.rect(10, y, 21 if y % 2 else 17, y, 'b')
    return c


def garbage():
    c = Canvas()
    c.box(5, 6, 26, 9, 'd')     # lid
    c.box(13, 3, 18, 6, 'd')    # handle
    c.box(7, 9, 24, 28, 'w')    # can
    for x in (11, 15, 19):
        c.rect(x, 12, x + 1, 25, 'd')
    return c


def device():
    c = Canvas()
    c.box(3, 8, 28, 23, 'w')
    c.box(6, 12, 19, 15, '#')   # slot
    c.box(22, 17, 25, 19, 'g')  # light
    c.rect(5, 24, 26, 25, 'd')  # foot
    return c


def kick():
    c = Canvas()
    c.box(4, 3, 27, 28, 'r')
    c.box(10, 3, 22, 11, 'd')
    c.box(8, 15, 23, 28, 'w')
    # a "K" on the label
    c.rect(11, 17, 12, 26, '#')
    for i in range(5):
        c.rect(13 + i, 21 - i, 14 + i, 21 - i, '#')
        c.rect(13 + i, 22 + i, 14 + i, 22 + i, '#')
    return c


def appicon():
    c = Canvas()
    c.box(3, 4, 28, 27, 'w')
    c.box(3, 4, 28, 9, 'b')
    c.box(24, 5, 27, 8, 'r')
    c.rect(7, 13, 22, 14, 'y')
    c.rect(7, 18, 18, 19, 'g')
    c.rect(7, 23, 20, 23, 'd')
    return c


if __name__ == '__main__':
    here = os.path.dirname(os.path.abspath(__file__))
    for name, draw in [('disk', disk), ('drawer', drawer), ('tool', tool), ('project', project),
                       ('garbage', garbage), ('device', device), ('kick', kick),
                       ('appicon', appicon)]:
        with open(os.path.join(here, name + '.ppm'), 'w') as f:
            f.write(draw().ppm())
