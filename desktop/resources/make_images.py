#!/usr/bin/env python3
"""Draws every picture the desktop application compiles in, as RGBA PNG files.

make_images.py FOLDER writes the PNGs into FOLDER (the committed ones live in png/ beside this
script; desktop_images.qrc names each under the resource path the windows use).
make_images.py --icons FOLDER NAME writes the application's icon for the desktop's menus, the
brick tile, as NAME.png at 256 pixels and as NAME.svg drawn with the same shapes (the build makes
them for the install). Only the
standard library is needed: a small canvas with rounded rectangles, circles, polygons and
vertical gradients is all the pictures take. The window skins have transparent corners, so a
window shaped after them is not rectangular.
"""

import os
import struct
import sys
import zlib

CLEAR = (0, 0, 0, 0)


class Canvas:
    def __init__(self, width, height, fill=CLEAR):
        self.width = width
        self.height = height
        self.pixels = [list(fill) for _ in range(width * height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            alpha = colour[3] if len(colour) > 3 else 255
            if alpha == 255:
                self.pixels[y * self.width + x] = list(colour[:3]) + [255]
                return
            below = self.pixels[y * self.width + x]
            out_alpha = alpha + below[3] * (255 - alpha) // 255
            if out_alpha == 0:
                return
            mixed = [(colour[i] * alpha + below[i] * below[3] * (255 - alpha) // 255) // out_alpha for i in range(3)]
            self.pixels[y * self.width + x] = mixed + [out_alpha]

    def fill(self, inside, colour_at):
        for y in range(self.height):
            for x in range(self.width):
                if inside(x + 0.5, y + 0.5):
                    self.put(x, y, colour_at(x, y))

    def png(self):
        rows = bytearray()
        for y in range(self.height):
            rows.append(0)
            for x in range(self.width):
                rows.extend(bytes(self.pixels[y * self.width + x]))
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
                chunk(b"IEND", b""))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def rounded(left, top, right, bottom, radius):
    """The inside test of a rounded rectangle; right and bottom are exclusive edges."""
    def inside(x, y):
        if x < left or x > right or y < top or y > bottom:
            return False
        cx = min(max(x, left + radius), right - radius)
        cy = min(max(y, top + radius), bottom - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, outer, inner):
    return lambda x, y: inner * inner <= (x - cx) ** 2 + (y - cy) ** 2 <= outer * outer


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def solid(colour):
    return lambda x, y: colour


def gradient(top_colour, bottom_colour, top, bottom):
    def colour_at(x, y):
        t = min(max((y - top) / max(1, bottom - top), 0.0), 1.0)
        return tuple(round(top_colour[i] + (bottom_colour[i] - top_colour[i]) * t) for i in range(3)) + (255,)
    return colour_at


def thick_line(x0, y0, x1, y1, width):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy
        t = 0 if length2 == 0 else min(max(((x - x0) * dx + (y - y0) * dy) / length2, 0), 1)
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
    return inside


# The house colours: a deep teal frame, pale panels, a brick red for the logo.
TEAL = (24, 74, 92, 255)
TEAL_LIGHT = (36, 91, 109, 255)
PANEL_TOP = (246, 248, 249)
PANEL_BOTTOM = (214, 225, 231)
BRICK = (178, 52, 40, 255)
BRICK_DARK = (120, 30, 24, 255)
MORTAR = (236, 226, 214, 255)

# Where the PIN window's field lies (left, top, right, bottom), as its form places it.
PIN_FIELD = (90, 62, 190, 86)

# Button faces per state: normal, rollover (lighter), pressed (darker).
STATES = {
    "": ((232, 239, 243), (196, 212, 221), TEAL),
    "_rollover": ((250, 252, 253), (214, 228, 236), TEAL_LIGHT),
    "_pressed": ((180, 198, 208), (216, 228, 234), TEAL),
}


def skin(width, height, radius):
    """A window skin: a rounded panel with a title band, transparent outside the outline."""
    c = Canvas(width, height)
    c.fill(rounded(0, 0, width, height, radius), solid(TEAL))
    c.fill(rounded(2, 2, width - 2, height - 2, radius - 2), gradient(PANEL_TOP, PANEL_BOTTOM, 0, height))
    c.fill(lambda x, y: 2 <= y <= 34 and rounded(2, 2, width - 2, height - 2, radius - 2)(x, y),
           gradient((214, 229, 236), (188, 208, 219), 2, 34))
    c.fill(lambda x, y: 34 <= y <= 35 and 4 <= x <= width - 4, solid((150, 176, 189, 255)))
    return c


def button(width, height, state, radius=None):
    top, bottom, edge = STATES[state]
    radius = height // 2 - 1 if radius is None else radius
    c = Canvas(width, height)
    c.fill(rounded(0, 0, width, height, radius), solid(edge))
    c.fill(rounded(1, 1, width - 1, height - 1, radius - 1), gradient(top, bottom, 1, height - 1))
    return c


def enter_button(state):
    """The PIN window's Enter button: the face with a return arrow, as on the key."""
    c = button(70, 24, state)
    ink = STATES[state][2]
    c.fill(thick_line(24, 13, 46, 13, 2.6), solid(ink))
    c.fill(thick_line(46, 13, 46, 6, 2.6), solid(ink))
    c.fill(polygon([(17, 13), (26, 7.5), (26, 18.5)]), solid(ink))
    return c


def pin_skin():
    """The PIN window's skin, with the well its PIN field sits in (the field itself draws no frame)."""
    c = skin(241, 147, 16)
    left, top, right, bottom = PIN_FIELD
    c.fill(rounded(left - 2, top - 2, right + 2, bottom + 2, 4), solid((120, 150, 165, 255)))
    c.fill(rounded(left - 1, top - 1, right + 1, bottom + 1, 3), solid((255, 255, 255, 255)))
    return c


def check_box(checked):
    """A toggle's indicator in the menus: a box, ticked when the toggle is on."""
    c = Canvas(13, 13)
    c.fill(rounded(0, 0, 13, 13, 2), solid(TEAL))
    c.fill(rounded(1, 1, 12, 12, 1), solid((255, 255, 255, 255)))
    if checked:
        c.fill(thick_line(3, 6.5, 5.5, 9.5, 1.8), solid(TEAL))
        c.fill(thick_line(5.5, 9.5, 10, 3.5, 1.8), solid(TEAL))
    return c


def window_button(state, glyph):
    top, bottom, edge = STATES[state]
    c = Canvas(20, 20)
    c.fill(rounded(0, 0, 20, 20, 5), solid(edge))
    c.fill(rounded(1, 1, 19, 19, 4), gradient(top, bottom, 1, 19))
    ink = (170, 30, 30, 255) if glyph == "close" and state == "_rollover" else TEAL
    if glyph == "min":
        c.fill(lambda x, y: 12 <= y <= 14 and 5 <= x <= 15, solid(ink))
    else:
        c.fill(thick_line(6, 6, 14, 14, 2.4), solid(ink))
        c.fill(thick_line(14, 6, 6, 14, 2.4), solid(ink))
    return c


def arrow(colour):
    c = Canvas(9, 6)
    c.fill(polygon([(0, 0), (9, 0), (4.5, 6)]), solid(colour))
    return c


# The logo's courses of bricks on a 64-unit grid: each course's top and its bricks' left and right.
BRICK_COURSES = [(12, [(8, 31), (33, 56)]), (27, [(8, 19), (21, 43), (45, 56)]), (42, [(8, 31), (33, 56)])]


def brick(size):
    """The product logo: three courses of bricks in a rounded tile."""
    c = Canvas(size, size)
    s = size / 64
    c.fill(rounded(2 * s, 2 * s, 62 * s, 62 * s, 10 * s), solid(MORTAR))
    for top, bricks in BRICK_COURSES:
        for left, right in bricks:
            c.fill(rounded(left * s, top * s, right * s, (top + 12) * s, 2 * s),
                   gradient(BRICK[:3], BRICK_DARK[:3], top * s, (top + 12) * s))
    return c


def device_icon():
    """A token storage device without a picture of its own: a key fob with a code display."""
    c = Canvas(64, 64)
    c.fill(ring(15, 14, 10, 6), solid((168, 176, 186, 255)))
    c.fill(rounded(8, 18, 58, 56, 9), solid((30, 40, 52, 255)))
    c.fill(rounded(10, 20, 56, 54, 7), gradient((70, 84, 102), (40, 52, 66), 20, 54))
    c.fill(rounded(16, 28, 50, 44, 3), solid((159, 216, 138, 255)))
    for left in (20, 30, 40):
        c.fill(lambda x, y, l=left: l <= x <= l + 6 and 33 <= y <= 39, solid((28, 58, 20, 255)))
    return c


def file_icon():
    c = Canvas(70, 70)
    page = polygon([(16, 6), (44, 6), (56, 18), (56, 64), (16, 64)])
    c.fill(page, solid(TEAL))
    c.fill(polygon([(18, 8), (43, 8), (54, 19), (54, 62), (18, 62)]), gradient((255, 255, 255), (226, 234, 238), 8, 62))
    c.fill(polygon([(43, 8), (54, 19), (43, 19)]), solid((190, 206, 214, 255)))
    for top in (28, 36, 44, 52):
        c.fill(lambda x, y, t=top: 24 <= x <= 48 and t <= y <= t + 2, solid((120, 150, 165, 255)))
    c.fill(brick_badge(44, 44), solid(BRICK))
    return c


def brick_badge(left, top):
    return rounded(left, top, left + 18, top + 12, 2)


def web_icon():
    c = Canvas(70, 70)
    c.fill(circle(35, 35, 29), solid(TEAL))
    c.fill(circle(35, 35, 27), gradient((120, 196, 226), (40, 120, 160), 8, 62))
    lines = (40, 90, 200, 255)
    c.fill(lambda x, y: abs(y - 35) <= 1 and (x - 35) ** 2 + (y - 35) ** 2 <= 27 * 27, solid(lines))
    c.fill(lambda x, y: abs(x - 35) <= 1 and (x - 35) ** 2 + (y - 35) ** 2 <= 27 * 27, solid(lines))
    c.fill(lambda x, y: abs(((x - 35) / 13) ** 2 + ((y - 35) / 27) ** 2 - 1) < 0.12, solid(lines))
    for latitude in (22, 48):
        c.fill(lambda x, y, l=latitude: abs(y - l) <= 1 and (x - 35) ** 2 + (y - 35) ** 2 <= 26 * 26, solid(lines))
    return c


def logo(width, height):
    """The product's wordless logo: the brick tile beside a row of code digits."""
    c = Canvas(width, height)
    tile = brick(height)
    for y in range(height):
        for x in range(height):
            c.put(x, y, tuple(tile.pixels[y * height + x]))
    # Six seven-segment style digits "8" in the house teal, grouped three and three.
    digit_w, gap = 16, 6
    left = height + 14
    for k in range(6):
        x0 = left + k * (digit_w + gap) + (10 if k >= 3 else 0)
        top, bottom = height * 0.2, height * 0.8
        mid = (top + bottom) / 2
        for y_bar in (top, mid, bottom):
            c.fill(lambda x, y, a=x0, b=y_bar: a + 2 <= x <= a + digit_w - 2 and abs(y - b) <= 1.6, solid(TEAL_LIGHT))
        for x_bar in (x0, x0 + digit_w):
            c.fill(lambda x, y, a=x_bar: abs(x - a) <= 1.6 and top + 2 <= y <= bottom - 2 and abs(y - mid) > 2,
                   solid(TEAL_LIGHT))
    return c


def splash(width, height):
    c = skin(width, height, 18)
    tile = brick(96)
    ox, oy = 24, (height - 96) // 2 + 10
    for y in range(96):
        for x in range(96):
            p = tile.pixels[y * 96 + x]
            if p[3]:
                c.put(ox + x, oy + y, tuple(p))
    return c


def pictures():
    """Every file the resource list names, by its file name in png/."""
    out = {
        "app.png": skin(320, 160, 16),
        "app_pin.png": pin_skin(),
        "3rdparty_device.png": device_icon(),
        "Zel_brick.png": brick(64),
        "Zelbrick_32x32.png": brick(32),
        "icon_file.png": file_icon(),
        "icon_web.png": web_icon(),
        "logo_zeltavolix.png": logo(240, 60),
        "Untitled.png": splash(400, 240),
        "red_arrow.png": arrow((200, 30, 30, 255)),
        "check_off.png": check_box(False),
        "check_on.png": check_box(True),
        "arrowblack.png": arrow((0, 0, 0, 255)),
    }
    for state in STATES:
        out["but_min%s.png" % state] = window_button(state, "min")
        out["but_close%s.png" % state] = window_button(state, "close")
        out["button_options%s.png" % state] = button(72, 24, state)
        out["button_copy%s.png" % state] = button(80, 28, state)
        out["button_pin%s.png" % state] = button(110, 28, state)
        out["button_enter%s.png" % state] = enter_button(state)
        out["button_name%s.png" % (state or "2")] = button(180, 24, state, radius=5)
    return out


# The installed application icon's size in pixels (the hicolor theme's 256x256 folder).
ICON_SIZE = 256


def svg_colour(colour):
    return "#%02x%02x%02x" % tuple(colour[:3])


def brick_svg():
    """The brick tile as scalable shapes, on brick()'s 64-unit grid with its colours."""
    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">',
        '  <defs>',
        '    <linearGradient id="brick" x1="0" y1="0" x2="0" y2="1">',
        '      <stop offset="0" stop-color="%s"/>' % svg_colour(BRICK),
        '      <stop offset="1" stop-color="%s"/>' % svg_colour(BRICK_DARK),
        '    </linearGradient>',
        '  </defs>',
        '  <rect x="2" y="2" width="60" height="60" rx="10" fill="%s"/>' % svg_colour(MORTAR),
    ]
    for top, bricks in BRICK_COURSES:
        for left, right in bricks:
            parts.append('  <rect x="%d" y="%d" width="%d" height="12" rx="2" fill="url(#brick)"/>' %
                         (left, top, right - left))
    parts.append('</svg>')
    return "\n".join(parts) + "\n"


def write_icons(folder, name):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".png"), "wb") as f:
        f.write(brick(ICON_SIZE).png())
    with open(os.path.join(folder, name + ".svg"), "w", encoding="ascii") as f:
        f.write(brick_svg())


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--icons":
        write_icons(sys.argv[2], sys.argv[3])
        sys.exit(0)
    if len(sys.argv) != 2:
        sys.exit("usage: make_images.py FOLDER | make_images.py --icons FOLDER NAME")
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, canvas in sorted(pictures().items()):
        with open(os.path.join(sys.argv[1], name), "wb") as f:
            f.write(canvas.png())
