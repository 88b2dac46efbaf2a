#!/usr/bin/env python3
"""Writes the window's 32 x 32 RGBA icon (config/window_icon.rgba) as a Windows .ico file, the
executable's icon resource: one 32-bit image, rows from the bottom, with an empty mask.

usage: window_icon.py ICON.rgba OUT.ico
"""
import struct
import sys

SIZE = 32


def main() -> int:
    rgba = open(sys.argv[1], "rb").read()
    if len(rgba) != SIZE * SIZE * 4:
        print(f"{sys.argv[1]}: expected {SIZE * SIZE * 4} bytes of RGBA", file=sys.stderr)
        return 1
    rows = [rgba[y * SIZE * 4:(y + 1) * SIZE * 4] for y in range(SIZE)]
    pixels = b"".join(bytes(row[i + j] for i in range(0, len(row), 4) for j in (2, 1, 0, 3)) for row in reversed(rows))
    mask = bytes(SIZE * SIZE // 8)
    image = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0) + pixels + mask
    header = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 22)
    with open(sys.argv[2], "wb") as out:
        out.write(header + image)
    return 0


if __name__ == "__main__":
    sys.exit(main())
