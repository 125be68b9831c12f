#!/usr/bin/env python3
"""Draws the widget's icon (a clock face on a rounded blue square) with ImageMagick and
writes the five bundle files: 32x32.png, 128x128.png, 128x128@2x.png, icon.icns and
icon.ico (16, 32 and 128 pixels as 32-bit bitmaps, 256 pixels as PNG)."""
import os, struct, subprocess, sys, tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = '/usr/bin/convert'


def draw(path, size):
    s = size / 256.0
    def p(v):
        return f'{v * s:.2f}'
    subprocess.check_call([
        CONVERT, '-size', f'{size}x{size}', 'xc:none',
        '-fill', '#2563eb', '-draw', f'roundrectangle {p(8)},{p(8)} {p(247)},{p(247)} {p(48)},{p(48)}',
        '-fill', 'white', '-draw', f'circle {p(128)},{p(128)} {p(128)},{p(44)}',
        '-stroke', '#1e3a8a', '-strokewidth', p(16), 
        '-draw', f'stroke-linecap round line {p(128)},{p(128)} {p(128)},{p(78)}',
        '-draw', f'stroke-linecap round line {p(128)},{p(128)} {p(166)},{p(150)}',
        '-stroke', 'none', '-fill', '#1e3a8a', '-draw', f'circle {p(128)},{p(128)} {p(128)},{p(116)}',
        '-strip', '-define', 'png:exclude-chunks=date,time', f'PNG32:{path}'])


def rgba(png, size):
    return subprocess.check_output([CONVERT, png, '-depth', '8', f'RGBA:-'])[: size * size * 4]


def bmp_entry(png, size):
    px = rgba(png, size)
    rows = [px[y * size * 4:(y + 1) * size * 4] for y in range(size)]
    xor = bytearray()
    for row in reversed(rows):  # bottom-up, BGRA
        for i in range(0, len(row), 4):
            r, g, b, a = row[i:i + 4]
            xor += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    andmask = bytes(mask_row * size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(xor) + len(andmask), 0, 0, 0, 0)
    return header + bytes(xor) + andmask


def main():
    with tempfile.TemporaryDirectory() as tmp:
        pngs = {}
        for size in (16, 32, 128, 256):
            pngs[size] = os.path.join(tmp, f'{size}.png')
            draw(pngs[size], size)
        read = lambda p: open(p, 'rb').read()
        open(os.path.join(HERE, '32x32.png'), 'wb').write(read(pngs[32]))
        open(os.path.join(HERE, '128x128.png'), 'wb').write(read(pngs[128]))
        open(os.path.join(HERE, '128x128@2x.png'), 'wb').write(read(pngs[256]))

        images = [(16, bmp_entry(pngs[16], 16)), (32, bmp_entry(pngs[32], 32)),
                  (128, bmp_entry(pngs[128], 128)), (256, read(pngs[256]))]
        ico = struct.pack('<HHH', 0, 1, len(images))
        offset = 6 + 16 * len(images)
        for size, data in images:
            dim = 0 if size == 256 else size
            ico += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, 32, len(data), offset)
            offset += len(data)
        for _, data in images:
            ico += data
        open(os.path.join(HERE, 'icon.ico'), 'wb').write(ico)

        chunks = b''
        for kind, size in ((b'icp4', 16), (b'icp5', 32), (b'ic07', 128), (b'ic08', 256)):
            data = read(pngs[size])
            chunks += kind + struct.pack('>I', 8 + len(data)) + data
        open(os.path.join(HERE, 'icon.icns'), 'wb').write(b'icns' + struct.pack('>I', 8 + len(chunks)) + chunks)


if __name__ == '__main__':
    sys.exit(main())
