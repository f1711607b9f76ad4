"""Round trip: known pixels -> fax file -> quilo-convert -> read back by tools nobody here wrote.

Usage: convert_roundtrip.py FORMAT ENCODER RESOLUTION [--raw-aspect | --damaged]
  FORMAT      tiff, pdf or png
  ENCODER     sim (quilo-sim --write-fax), pbmtog3 (netpbm) or libtiff-mr (two-dimensional)
  RESOLUTION  normal or fine
"""

import glob
import os
import re
import struct
import sys
import tempfile

import convert_fixtures as fx


def pages_for(resolution):
    fine = resolution == "fine"
    return [fx.draw_page(11, 700 if fine else 350), fx.draw_page(12, 500 if fine else 250, dense=True)]


def expect_same(got, want, what):
    difference = fx.first_difference(got, want)
    assert difference is None, "%s: %s" % (what, difference)


def check_tiff(path, images, fine, two_dimensional, tmp):
    info = fx.run(["tiffinfo", path])
    assert info.returncode == 0, info.stderr.decode()
    text = info.stdout.decode()
    directories = text.count("TIFF Directory at offset")
    assert directories == len(images), text
    for needed in ("Compression Scheme: CCITT Group 3", "Photometric Interpretation: min-is-white",
                   "FillOrder: lsb-to-msb", "Subfile Type: multi-page document",
                   "Resolution: 204, %d pixels/inch" % (196 if fine else 98)):
        assert text.count(needed) == len(images), "%s missing in\n%s" % (needed, text)
    for k in range(len(images)):
        assert "Page Number: %d-%d" % (k, len(images)) in text, text
    options = re.findall(r"Group 3 Options: (.*)", text)
    assert all(("2-d" in o) == two_dimensional for o in options), options

    copy = os.path.join(tmp, "copy.tif")
    r = fx.run(["tiffcp", path, copy])
    assert r.returncode == 0 and not r.stderr, r.stderr.decode()

    r = fx.run(["tiffsplit", path, os.path.join(tmp, "page-")])
    assert r.returncode == 0, r.stderr.decode()
    for k, (name, image) in enumerate(zip(sorted(glob.glob(os.path.join(tmp, "page-*.tif"))), images)):
        r = fx.run(["tifftopnm", name])
        assert r.returncode == 0, r.stderr.decode()
        expect_same(fx.read_pnm(r.stdout), image, "TIFF page %d" % (k + 1))


def check_pdf(path, images, fine):
    r = fx.run(["pdfinfo", path])
    assert r.returncode == 0, r.stderr.decode()
    assert re.search(r"Pages:\s+%d\n" % len(images), r.stdout.decode()), r.stdout.decode()
    for k, image in enumerate(images):
        r = fx.run(["pdftoppm", "-rx", "204", "-ry", "196" if fine else "98", "-mono",
                    "-f", str(k + 1), "-l", str(k + 1), path])
        assert r.returncode == 0, r.stderr.decode()
        expect_same(fx.read_pnm(r.stdout), image, "PDF page %d" % (k + 1))
    # G4 keeps a fax small: far below the 1-bit pixels.
    raw = sum(image.height * fx.WIDTH // 8 for image in images)
    assert os.path.getsize(path) < raw // 4, (os.path.getsize(path), raw)


def png_chunks(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, chunks = 8, {}
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        chunks.setdefault(data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length])
        pos += 12 + length
    return chunks


def check_png(stem, images, fine, raw_aspect):
    names = sorted(glob.glob(stem + "-*.png"))
    assert len(names) == len(images), names
    doubled = not fine and not raw_aspect
    for k, (name, image) in enumerate(zip(names, images)):
        with open(name, "rb") as f:
            chunks = png_chunks(f.read())
        width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
        assert (depth, colour) == (1, 0), (depth, colour)
        x_ppm, y_ppm, unit = struct.unpack(">IIB", chunks[b"pHYs"])
        y_dpi = 196 if fine or doubled else 98
        assert (x_ppm, y_ppm, unit) == (round(204 / 0.0254), round(y_dpi / 0.0254), 1), chunks[b"pHYs"]
        r = fx.run(["pngtopnm", name])
        assert r.returncode == 0, r.stderr.decode()
        expect_same(fx.read_pnm(r.stdout), image.rows_doubled() if doubled else image,
                    "PNG page %d" % (k + 1))


def check_damaged_tiff(fax, tmp):
    """A page with bad rows is re-encoded: libtiff's reading of it equals our own PNG of it."""
    with open(fax, "rb") as f:
        data = bytearray(f.read())
    for at in range(600, 640, 7):
        data[at] ^= 0x5A
    with open(fax, "wb") as f:
        f.write(data)
    r = fx.convert("--json", fax)
    assert r.returncode == 0, r.stderr.decode()
    assert '"bad_rows": 0' not in r.stdout.decode().split('"number": 2')[0], r.stdout.decode()

    tif = os.path.join(tmp, "damaged.tif")
    r = fx.convert("-o", tif, fax)
    assert r.returncode == 0, r.stderr.decode()
    assert b"rows damaged" in r.stderr, r.stderr.decode()
    text = fx.run(["tiffinfo", tif]).stdout.decode()
    assert "Fax Data: receiver regenerated" in text, text
    assert re.search(r"Bad Fax Lines: [1-9]", text), text
    r = fx.convert("--raw-aspect", "-o", os.path.join(tmp, "damaged.png"), fax)
    assert r.returncode == 0, r.stderr.decode()
    r = fx.run(["tiffsplit", tif, os.path.join(tmp, "bad-")])
    assert r.returncode == 0, r.stderr.decode()
    first_tif = sorted(glob.glob(os.path.join(tmp, "bad-*.tif")))[0]
    from_tiff = fx.read_pnm(fx.run(["tifftopnm", first_tif]).stdout)
    from_png = fx.read_pnm(fx.run(["pngtopnm", os.path.join(tmp, "damaged-1.png")]).stdout)
    expect_same(from_tiff, from_png, "damaged page, TIFF against PNG")


def main(argv):
    fmt, encoder, resolution = argv[1:4]
    extra = argv[4:]
    fine = resolution == "fine"
    images = pages_for(resolution)
    with tempfile.TemporaryDirectory() as tmp:
        fax = os.path.join(tmp, "93Jan05.000")
        fx.write_fax(fax, encoder, images, fine)
        if "--damaged" in extra:
            check_damaged_tiff(fax, tmp)
            return 0
        args = ["--format", fmt] + [a for a in extra if a == "--raw-aspect"]
        r = fx.convert(*args, fax)
        assert r.returncode == 0, r.stderr.decode()
        assert r.stderr == b"", r.stderr.decode()
        if fmt == "tiff":
            check_tiff(fax + ".tif", images, fine, encoder == "libtiff-mr", tmp)
        elif fmt == "pdf":
            check_pdf(fax + ".pdf", images, fine)
        else:
            check_png(fax, images, fine, "--raw-aspect" in extra)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
