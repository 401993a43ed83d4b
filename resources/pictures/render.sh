#!/bin/sh
# Renders the SVG sources in this folder to the bitmaps and icons that the resource
# scripts compile (see README.md for the list). Needs rsvg-convert (Debian: librsvg2-bin)
# and python3; the rendered files are kept in the repository, so a build needs neither.
#
#   resources/pictures/render.sh            render every picture, then check each one
#   PREVIEW=DIR resources/pictures/render.sh   also write DIR/NAME.png, enlarged 8 times
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# png NAME SVG SIZE: the SVG drawn at SIZE x SIZE pixels, with alpha, into $tmp/NAME-SIZE.png
png() {
  rsvg-convert -w "$3" -h "$3" -f png -o "$tmp/$1-$3.png" "$here/$2"
}

png field      field.svg     16
png stdfield   stdfield.svg  16
png userfield  userfield.svg 16
png remove     remove.svg    16
png up         up.svg        16
png down       down.svg      16
png export     export.svg    16
png options    options.svg   16
png logo       product.svg   48
png add        add.svg       16
png add        add.svg       32
png product    product16.svg 16
png product    product32.svg 32
png product    product.svg   48
png ribbon     ribbon.svg    32

python3 - "$here" "$tmp" "${PREVIEW:-}" <<'PY'
import os, struct, sys, zlib

here, tmp, preview = sys.argv[1], sys.argv[2], sys.argv[3]
FACE = (0xF0, 0xF0, 0xF0)        # dialog face colour: what half-covered edge pixels blend with
MAGENTA = (0xFF, 0x00, 0xFF)
WHITE = (0xFF, 0xFF, 0xFF)

def read_png(path):
    """Rows of (r, g, b, a) from an 8-bit RGBA, non-interlaced PNG as rsvg-convert writes it."""
    data = open(path, 'rb').read()
    pos, idat = 8, b''
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            w, h, depth, ctype, _, _, interlace = struct.unpack('>IIBBBBB', body)
            assert (depth, ctype, interlace) == (8, 6, 0), path
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    raw, bpp, stride = zlib.decompress(idat), 4, w * 4
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(w)])
        prev = line
    return rows

def over(px, bg):
    r, g, b, a = px
    return tuple((c * a + k * (255 - a) + 127) // 255 for c, k in zip((r, g, b), bg))

def flatten(rows, key=None):
    """RGB rows: pixels less than half covered become the key colour, the rest are blended with
    the dialog face. A pixel that would equal the key by chance is nudged off it."""
    out = []
    for row in rows:
        line = []
        for px in row:
            if key is not None and px[3] < 128:
                line.append(key)
                continue
            c = over(px, FACE)
            if c == key:
                c = (c[0] - 1, c[1], c[2])
            line.append(c)
        out.append(line)
    return out

def bmp24(rows):
    h, w = len(rows), len(rows[0])
    pad = (-w * 3) % 4
    bits = b''.join(b''.join(bytes((b, g, r)) for r, g, b in row) + b'\0' * pad for row in reversed(rows))
    head = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(bits), 2835, 2835, 0, 0)
    return struct.pack('<2sIHHI', b'BM', 14 + len(head) + len(bits), 0, 0, 14 + len(head)) + head + bits

def ico(images):
    """An icon file of 32-bit images with alpha (classic DIB entries, with an AND mask)."""
    entries, blobs = [], []
    for rows in images:
        h, w = len(rows), len(rows[0])
        xor = b''.join(b''.join(bytes((b, g, r, a)) for r, g, b, a in row) for row in reversed(rows))
        mask = b''
        for row in reversed(rows):
            bits = bytearray((w + 31) // 32 * 4)
            for x, px in enumerate(row):
                if px[3] == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bytes(bits)
        head = struct.pack('<IiiHHIIiiII', 40, w, 2 * h, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        blobs.append(head + xor + mask)
        entries.append((w, h))
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (w, h), blob in zip(entries, blobs):
        out += struct.pack('<BBBBHHII', w % 256, h % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    return out + b''.join(blobs)

def write(name, data):
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)

def src(name, size):
    return read_png(os.path.join(tmp, '%s-%d.png' % (name, size)))

# name of the resource file: (kind, [(source, size)], transparent colour)
PICTURES = {
    'field.bmp':         ('bmp', [('field', 16)], MAGENTA),
    'stdfield.bmp':      ('bmp', [('stdfield', 16)], MAGENTA),
    'userfield.bmp':     ('bmp', [('userfield', 16)], MAGENTA),
    'remove.bmp':        ('bmp', [('remove', 16)], MAGENTA),
    'up.bmp':            ('bmp', [('up', 16)], MAGENTA),
    'down.bmp':          ('bmp', [('down', 16)], MAGENTA),
    'export.bmp':        ('bmp', [('export', 16)], MAGENTA),
    'options.bmp':       ('bmp', [('options', 16)], MAGENTA),
    'logo.bmp':          ('bmp', [('logo', 48)], None),
    'export-button.bmp': ('bmp', [('export', 16)], WHITE),
    'add.ico':           ('ico', [('add', 16), ('add', 32)], None),
    'product.ico':       ('ico', [('product', 16), ('product', 32), ('product', 48)], None),
    'ribbon-export.ico': ('ico', [('ribbon', 32)], None),
}

for name, (kind, sources, key) in PICTURES.items():
    if kind == 'bmp':
        write(name, bmp24(flatten(src(*sources[0]), key)))
    else:
        write(name, ico([src(*s) for s in sources]))

# Check what was written: the size and depth each file must have.
def read_back(name):
    data = open(os.path.join(here, name), 'rb').read()
    if name.endswith('.bmp'):
        assert data[:2] == b'BM', name
        size, w, h, planes, bpp, comp = struct.unpack('<IiiHHI', data[14:34])
        off = struct.unpack('<I', data[10:14])[0]
        assert (size, planes, comp) == (40, 1, 0) and h > 0, name
        stride = (w * bpp // 8 + 3) // 4 * 4
        rows = [[tuple(data[off + y * stride + x * 3 + i] for i in (2, 1, 0)) + (255,) for x in range(w)]
                for y in reversed(range(h))]
        return [(w, h, bpp, rows)]
    reserved, kind, count = struct.unpack('<HHH', data[:6])
    assert (reserved, kind) == (0, 1), name
    images = []
    for i in range(count):
        w, h, _, _, planes, bpp, n, off = struct.unpack('<BBBBHHII', data[6 + 16 * i:22 + 16 * i])
        hs, dw, dh, dplanes, dbpp = struct.unpack('<IiiHH', data[off:off + 16])
        assert (hs, dw, dh, dplanes, dbpp) == (40, w, 2 * h, 1, bpp), name
        px = off + 40
        rows = [[tuple(data[px + (y * w + x) * 4 + i] for i in (2, 1, 0, 3)) for x in range(w)]
                for y in reversed(range(h))]
        images.append((w, h, bpp, rows))
    return images

failed = False
for name, (kind, sources, key) in PICTURES.items():
    got = [(w, h, bpp) for w, h, bpp, _ in read_back(name)]
    want = [(s, s, 24 if kind == 'bmp' else 32) for _, s in sources]
    if got != want:
        print('%s: %s, expected %s' % (name, got, want), file=sys.stderr)
        failed = True
    if key is not None:
        rows = read_back(name)[0][3]
        corners = {rows[0][0][:3], rows[0][-1][:3], rows[-1][0][:3], rows[-1][-1][:3]}
        if key not in corners:
            print('%s: no corner is the transparent colour' % name, file=sys.stderr)
            failed = True
    print('%-18s %s' % (name, ', '.join('%dx%d %d-bit' % g for g in got)))
if failed:
    sys.exit(1)

# Previews: each image enlarged 8 times; alpha shown over a grey checkerboard.
def write_png(path, rows):
    raw = b''.join(b'\0' + b''.join(bytes(px) for px in row) for row in rows)
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', len(rows[0]), len(rows), 8, 2, 0, 0, 0))
                + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))

if preview:
    os.makedirs(preview, exist_ok=True)
    scale = 8
    for name in PICTURES:
        images = read_back(name)
        height = max(h for _, h, _, _ in images) * scale
        out = [[] for _ in range(height)]
        for w, h, _, rows in images:
            for y in range(height):
                for x in range(w * scale + scale):
                    sx, sy = x // scale, y // scale
                    check = (0xC8,) * 3 if (x // 4 + y // 4) % 2 else (0xE8,) * 3
                    if sx < w and sy < h:
                        out[y].append(over(rows[sy][sx], check))
                    else:
                        out[y].append((0x40, 0x40, 0x40))
        write_png(os.path.join(preview, os.path.splitext(name)[0] + '.png'), out)
PY
