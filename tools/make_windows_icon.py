#!/usr/bin/env python3
"""Writes the Windows program icon from the logo: one ICO with PNG images of 16 to 256 pixels,
32 bits per pixel. Usage: make_windows_icon.py <logo.png> <out.ico>. Needs ImageMagick's convert.

Run it again whenever the logo changes; the ICO is kept in the tree so that a Windows build needs
no image tools."""
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

SIZES = (16, 32, 48, 64, 128, 256)


def png_of_size(logo: Path, size: int, folder: Path) -> bytes:
    out = folder / f"{size}.png"
    # PNG32: 8-bit RGBA whatever the source; no time stamps, so the output only follows the logo.
    subprocess.run(["convert", str(logo), "-resize", f"{size}x{size}", "-background", "none",
                    "-gravity", "center", "-extent", f"{size}x{size}", "-strip",
                    "-define", "png:exclude-chunks=date,time", f"PNG32:{out}"], check=True)
    return out.read_bytes()


def main() -> int:
    logo, target = Path(sys.argv[1]), Path(sys.argv[2])
    with tempfile.TemporaryDirectory() as folder:
        images = [png_of_size(logo, size, Path(folder)) for size in SIZES]
    header = struct.pack("<HHH", 0, 1, len(images))
    entries, offset = b"", 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        # A width or height of 256 is written as 0.
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    target.write_bytes(header + entries + b"".join(images))
    return 0


if __name__ == "__main__":
    sys.exit(main())
