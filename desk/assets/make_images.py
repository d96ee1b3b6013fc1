# Draws the images of desk_images.qrc (the combo boxes' drop-down chevron in the muted and the
# faint ink, at 1x and 2x) from the icon grid of desk/ui/theme/icons.cpp:
#   python3 desk/assets/make_images.py desk/assets/images
import zlib, struct, math, sys
def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    cx, cy = ax + t * dx, ay + t * dy
    return math.hypot(px - cx, py - cy)
def render(size, rgb, path):
    pts = [(6, 9), (12, 15), (18, 9)]  # the icon grid of desk/ui/theme/icons.cpp (24 units)
    half = 1.8 / 2
    S = 8
    rows = []
    for y in range(size):
        row = b''
        for x in range(size):
            hit = 0
            for sy in range(S):
                for sx in range(S):
                    ux = (x + (sx + 0.5) / S) * 24 / size
                    uy = (y + (sy + 0.5) / S) * 24 / size
                    if min(seg_dist(ux, uy, *pts[0], *pts[1]), seg_dist(ux, uy, *pts[1], *pts[2])) <= half:
                        hit += 1
            row += bytes(rgb) + bytes([round(255 * hit / (S * S))])
        rows.append(row)
    raw = b''.join(b'\x00' + r for r in rows)
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    open(path, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
out = sys.argv[1]
for name, rgb in (('chevron-down', (0x6B, 0x6A, 0x66)), ('chevron-down-faint', (0xA5, 0xA4, 0xA0))):
    render(16, rgb, f'{out}/{name}.png')
    render(32, rgb, f'{out}/{name}@2x.png')
