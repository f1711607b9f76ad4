"""Fax files made from known pixels, for the quilo-convert tests.

Pages are PBM images drawn here from a seed. They become fax files through encoders nobody on
this project wrote for the converter: quilo-sim --write-fax (MH), netpbm's pbmtog3 (MH) and
libtiff by way of netpbm's pamtotiff (MR, two-dimensional). Results are read back with netpbm,
libtiff's tools and poppler.
"""

import os
import random
import struct
import subprocess
import tempfile

from quilo_e2e.pbm import p4_rows

WIDTH = 1728
TRAILER = bytes.fromhex("000880000880000880")
BIN_DIR = os.environ.get("QUILO_BIN_DIR", "")
CONVERT = os.path.join(BIN_DIR, "quilo-convert")
SIM = os.path.join(BIN_DIR, "quilo-sim")
TOOL_TIMEOUT_S = 60


class Image:
    """A 1-bit image, rows packed as in PBM (leftmost pixel in the high bit, 1 = black)."""

    def __init__(self, width, rows):
        self.width = width
        self.rows = rows

    @property
    def height(self):
        return len(self.rows)

    def pbm(self):
        return b"P4\n%d %d\n" % (self.width, self.height) + b"".join(self.rows)

    def rows_doubled(self):
        return Image(self.width, [r for r in self.rows for _ in (0, 1)])


def draw_page(seed, height, dense=False):
    """Text-like blocks, rules and a few solid boxes; dense pages are mostly covered."""
    rnd = random.Random(seed)
    stride = WIDTH // 8
    rows = [bytearray(stride) for _ in range(height)]
    boxes = 40 if not dense else 400
    for _ in range(boxes):
        x0 = rnd.randrange(0, WIDTH - 8)
        y0 = rnd.randrange(0, height)
        w = rnd.randrange(1, 200)
        h = rnd.randrange(1, 40)
        for y in range(y0, min(height, y0 + h)):
            for x in range(x0, min(WIDTH, x0 + w)):
                rows[y][x // 8] |= 0x80 >> (x % 8)
    for y in range(0, height, 97):  # full-width rules: the longest black runs
        rows[y] = bytearray(b"\xff" * stride)
    if dense:
        for y in range(height):  # speckle: the shortest runs
            for _ in range(30):
                x = rnd.randrange(WIDTH)
                rows[y][x // 8] ^= 0x80 >> (x % 8)
    return Image(WIDTH, [bytes(r) for r in rows])


def read_pnm(data):
    """A P4 image from raw PBM bytes (as netpbm and poppler write them)."""
    width, rows = p4_rows(data)
    return Image(width, rows)


def header(pages, fine, two_dimensional=False, width=WIDTH):
    flags = (1 if fine else 0) | (2 if two_dimensional else 0)
    return b"ZyXEL\0" + struct.pack("<HHHHH", 90, 2, width, pages, flags)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, timeout=TOOL_TIMEOUT_S, **kw)


def fax_from_sim(path, images, fine):
    """quilo-sim --write-fax: MH pages as the simulated modem sends them."""
    with tempfile.TemporaryDirectory() as tmp:
        args = [SIM, "--write-fax", path]
        for k, image in enumerate(images):
            name = os.path.join(tmp, "p%d.pbm" % k)
            with open(name, "wb") as f:
                f.write(image.pbm())
            args += ["--page", name]
        if fine:
            args.append("--fine")
        r = run(args)
        assert r.returncode == 0, r.stderr.decode()


def mh_from_pbmtog3(image):
    """netpbm's MH, bits least significant first, its aligned RTC replaced by the trailer."""
    r = run(["pbmtog3", "-reversebits", "-align8"], input=image.pbm())
    assert r.returncode == 0, r.stderr.decode()
    data = r.stdout
    while data.endswith(b"\x00\x80"):  # pbmtog3's EOLs after the last row
        data = data[:-2]
    return data + TRAILER


REVERSED = bytes(int("{:08b}".format(i)[::-1], 2) for i in range(256))


def mr_from_libtiff(image):
    """libtiff's two-dimensional G3 (via pamtotiff), bits reversed to least significant first."""
    r = run(["pamtotiff", "-g3", "-2d", "-fill", "-rowsperstrip", "1000000"], input=image.pbm())
    assert r.returncode == 0, r.stderr.decode()
    strips = tiff_strips(r.stdout)
    assert len(strips) == 1
    return strips[0].translate(REVERSED) + TRAILER


def tiff_strips(tif):
    """The strip data of the first directory of a little-endian classic TIFF."""
    assert tif[:4] == b"II*\0"
    (ifd,) = struct.unpack("<I", tif[4:8])
    (count,) = struct.unpack("<H", tif[ifd:ifd + 2])
    tags = {}
    for k in range(count):
        tag, typ, n, value = struct.unpack("<HHII", tif[ifd + 2 + 12 * k:ifd + 14 + 12 * k])
        tags[tag] = (typ, n, value)

    def values(tag):
        typ, n, value = tags[tag]
        if n == 1:
            return [value if typ == 4 else value & 0xFFFF]
        fmt, size = ("<I", 4) if typ == 4 else ("<H", 2)
        return [struct.unpack(fmt, tif[value + size * i:value + size * (i + 1)])[0] for i in range(n)]

    return [tif[o:o + c] for o, c in zip(values(273), values(279))]


def write_fax(path, encoder, images, fine):
    """A fax file of `images` made by `encoder`: "sim", "pbmtog3" or "libtiff-mr"."""
    if encoder == "sim":
        fax_from_sim(path, images, fine)
        return
    encode = {"pbmtog3": mh_from_pbmtog3, "libtiff-mr": mr_from_libtiff}[encoder]
    body = b"".join(encode(image) for image in images)
    with open(path, "wb") as f:
        f.write(header(len(images), fine, encoder == "libtiff-mr") + body)


def convert(*args, timeout=TOOL_TIMEOUT_S):
    return subprocess.run([CONVERT, *args], capture_output=True, timeout=timeout)


def first_difference(got, want):
    """None when the images are equal, else a description of the first difference."""
    if (got.width, got.height) != (want.width, want.height):
        return "size %dx%d, expected %dx%d" % (got.width, got.height, want.width, want.height)
    for y, (a, b) in enumerate(zip(got.rows, want.rows)):
        if a != b:
            x = next(i for i in range(len(a)) if a[i] != b[i]) * 8
            return "row %d differs near x=%d" % (y, x)
    return None
