#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Builds Tarnwick's application icon from the design below (Python 3 standard
# library only). Rebuild after changing the design with:
#     python3 res/icon/make_icon.py
# It writes, beside itself: tarnwick.svg, tarnwick.ico (48, 32 and 16 px, each
# in 16 colours, 256 colours and 24-bit colour) and the hicolor theme files
# hicolor/{16x16,32x32,48x48,256x256}/apps/tarnwick.png and
# hicolor/scalable/apps/tarnwick.svg. Commit the outputs with the script.
#
# The design: three white nodes joined by white links into a triangle, on a
# blue rounded square with a darker rim so it reads on light and dark panels.
# The SVG and the bitmaps are drawn from the same shape list; small sizes use
# bolder strokes so the links stay visible at 16 px.

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# Design space is 256 x 256 units, y down.
UNITS = 256
RIM = (0x0E, 0x3F, 0x86)
FIELD = (0x1F, 0x6F, 0xD1)
INK = (0xFF, 0xFF, 0xFF)

BOX = (8.0, 8.0, 248.0, 248.0)  # left, top, right, bottom
BOX_RADIUS = 52.0
RIM_WIDTH = 12.0

NODES = [(128.0, 72.0), (64.0, 184.0), (192.0, 184.0)]
LINKS = [(0, 1), (1, 2), (2, 0)]
LINK_WIDTH = 18.0
NODE_RADIUS = 30.0

# (link, node) weight per pixel size: small sizes need bolder links to stay
# visible; nodes grow only a little, or the triangle fills in at 16 px.
WEIGHT = {16: (1.4, 1.1), 32: (1.2, 1.0), 48: (1.1, 1.0)}

ICO_SIZES = (48, 32, 16)
ICO_DEPTHS = (4, 8, 24)
PNG_SIZES = (16, 32, 48, 256)


# ---------------------------------------------------------------- shapes

def sd_round_box(x, y, box, radius):
    left, top, right, bottom = box
    cx, cy = (left + right) / 2, (top + bottom) / 2
    hx, hy = (right - left) / 2 - radius, (bottom - top) / 2 - radius
    qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def sd_circle(x, y, cx, cy, radius):
    return math.hypot(x - cx, y - cy) - radius


def sd_segment(x, y, a, b, half_width):
    ax, ay = a
    bx, by = b
    px, py = x - ax, y - ay
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - t * dx, py - t * dy) - half_width


def shapes(link_weight, node_weight):
    """The design as (signed-distance function, colour), back to front."""
    inner = (BOX[0] + RIM_WIDTH, BOX[1] + RIM_WIDTH,
             BOX[2] - RIM_WIDTH, BOX[3] - RIM_WIDTH)
    out = [
        (lambda x, y: sd_round_box(x, y, BOX, BOX_RADIUS), RIM),
        (lambda x, y: sd_round_box(x, y, inner, BOX_RADIUS - RIM_WIDTH), FIELD),
    ]
    half = LINK_WIDTH * link_weight / 2
    for i, j in LINKS:
        a, b = NODES[i], NODES[j]
        out.append((lambda x, y, a=a, b=b: sd_segment(x, y, a, b, half), INK))
    radius = NODE_RADIUS * node_weight
    for cx, cy in NODES:
        out.append((lambda x, y, cx=cx, cy=cy: sd_circle(x, y, cx, cy, radius), INK))
    return out


def svg_text():
    left, top, right, bottom = BOX
    r = RIM_WIDTH
    hexc = lambda c: "#%02x%02x%02x" % c
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" '
        'viewBox="0 0 256 256">',
        '  <title>Tarnwick</title>',
        f'  <rect x="{left:g}" y="{top:g}" width="{right - left:g}" '
        f'height="{bottom - top:g}" rx="{BOX_RADIUS:g}" fill="{hexc(RIM)}"/>',
        f'  <rect x="{left + r:g}" y="{top + r:g}" width="{right - left - 2 * r:g}" '
        f'height="{bottom - top - 2 * r:g}" rx="{BOX_RADIUS - r:g}" '
        f'fill="{hexc(FIELD)}"/>',
        f'  <g stroke="{hexc(INK)}" stroke-width="{LINK_WIDTH:g}" '
        'stroke-linecap="round">',
    ]
    for i, j in LINKS:
        (x1, y1), (x2, y2) = NODES[i], NODES[j]
        lines.append(f'    <line x1="{x1:g}" y1="{y1:g}" x2="{x2:g}" y2="{y2:g}"/>')
    lines.append('  </g>')
    lines.append(f'  <g fill="{hexc(INK)}">')
    for cx, cy in NODES:
        lines.append(f'    <circle cx="{cx:g}" cy="{cy:g}" r="{NODE_RADIUS:g}"/>')
    lines.append('  </g>')
    lines.append('</svg>')
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------- raster

def render(size):
    """Rows of (r, g, b, a) bytes, straight (not premultiplied) alpha."""
    layers = shapes(*WEIGHT.get(size, (1.0, 1.0)))
    sub = 4 if size <= 32 else (2 if size <= 64 else 1)
    step = UNITS / (size * sub)  # design units per sample
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(sub):
                y = (py * sub + sy + 0.5) * step
                for sx in range(sub):
                    x = (px * sub + sx + 0.5) * step
                    r = g = b = a = 0.0
                    for sdf, colour in layers:
                        cover = min(1.0, max(0.0, 0.5 - sdf(x, y) / step))
                        if cover:
                            keep = 1.0 - cover
                            r = colour[0] * cover + r * keep
                            g = colour[1] * cover + g * keep
                            b = colour[2] * cover + b * keep
                            a = cover + a * keep
                    acc[0] += r
                    acc[1] += g
                    acc[2] += b
                    acc[3] += a
            n = sub * sub
            alpha = acc[3] / n
            if alpha > 0:
                pixel = tuple(min(255, round(c / n / alpha)) for c in acc[:3])
            else:
                pixel = (0, 0, 0)
            row.append(pixel + (round(alpha * 255),))
        rows.append(row)
    return rows


def png_bytes(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


# ---------------------------------------------------------------- palettes

def median_cut(counts, wanted):
    """Up to `wanted` colours for a {rgb: count} histogram."""
    boxes = [list(counts.items())]
    while len(boxes) < wanted:
        # Split the box whose widest channel spans most, weighted by population.
        best, best_score, best_axis = None, 0, 0
        for index, box in enumerate(boxes):
            if len(box) < 2:
                continue
            for axis in range(3):
                values = [c[axis] for c, _ in box]
                span = max(values) - min(values)
                score = span * sum(n for _, n in box)
                if score > best_score:
                    best, best_score, best_axis = index, score, axis
        if best is None:
            break
        box = sorted(boxes.pop(best), key=lambda item: item[0][best_axis])
        total = sum(n for _, n in box)
        running, cut = 0, 1
        for cut in range(1, len(box)):
            running += box[cut - 1][1]
            if running * 2 >= total:
                break
        boxes += [box[:cut], box[cut:]]
    palette = []
    for box in boxes:
        total = sum(n for _, n in box)
        palette.append(tuple(round(sum(c[k] * n for c, n in box) / total) for k in range(3)))
    return palette


def nearest(palette, colour):
    return min(range(len(palette)),
               key=lambda i: sum((palette[i][k] - colour[k]) ** 2 for k in range(3)))


# ---------------------------------------------------------------- ICO

def opaque(pixel):
    return pixel[3] >= 128


def padded(data):
    return data + b"\0" * (-len(data) % 4)


def bmp_entry(rows, depth):
    """A BITMAPINFOHEADER image: palette, XOR bitmap, AND mask, bottom-up."""
    size = len(rows)
    palette = []
    if depth < 24:
        counts = {}
        for row in rows:
            for px in row:
                if opaque(px):
                    counts[px[:3]] = counts.get(px[:3], 0) + 1
        # Index 0 stays black: transparent pixels draw black under a set mask bit.
        palette = [(0, 0, 0)] + median_cut(counts, (1 << depth) - 1)
        palette += [(0, 0, 0)] * ((1 << depth) - len(palette))

    cache = {}
    xor = b""
    for row in reversed(rows):
        if depth == 24:
            line = bytes(c for px in row
                         for c in ((px[2], px[1], px[0]) if opaque(px) else (0, 0, 0)))
        else:
            indices = []
            for px in row:
                if not opaque(px):
                    indices.append(0)
                    continue
                if px[:3] not in cache:
                    cache[px[:3]] = nearest(palette, px[:3])
                indices.append(cache[px[:3]])
            if depth == 8:
                line = bytes(indices)
            else:
                indices += [0] * (len(indices) % 2)
                line = bytes((indices[i] << 4) | indices[i + 1]
                             for i in range(0, len(indices), 2))
        xor += padded(line)

    mask = b""
    for row in reversed(rows):
        bits = [0 if opaque(px) else 1 for px in row]
        bits += [0] * (-len(bits) % 8)
        mask += padded(bytes(sum(bits[i + k] << (7 - k) for k in range(8))
                             for i in range(0, len(bits), 8)))

    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, depth, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    quads = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + quads + xor + mask


def ico_bytes(images):
    """images: list of (size, depth, entry bytes)."""
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    body = b""
    for size, depth, data in images:
        colours = 16 if depth == 4 else 0
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0,
                                 1, depth, len(data), offset + len(body))
        body += data
    return directory + body


# ---------------------------------------------------------------- main

def write(path, data):
    full = os.path.join(HERE, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    mode = "w" if isinstance(data, str) else "wb"
    with open(full, mode) as out:
        out.write(data)


def main():
    svg = svg_text()
    write("tarnwick.svg", svg)
    write("hicolor/scalable/apps/tarnwick.svg", svg)

    rendered = {size: render(size) for size in sorted(set(PNG_SIZES) | set(ICO_SIZES))}
    for size in PNG_SIZES:
        write(f"hicolor/{size}x{size}/apps/tarnwick.png", png_bytes(rendered[size]))

    images = [(size, depth, bmp_entry(rendered[size], depth))
              for size in ICO_SIZES for depth in ICO_DEPTHS]
    write("tarnwick.ico", ico_bytes(images))


if __name__ == "__main__":
    main()
