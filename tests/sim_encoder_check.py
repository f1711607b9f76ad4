"""The simulator's T.4 pages decoded by decoders nobody here wrote (netpbm's g3topbm, libtiff's
fax2tiff) must give back the source pixels exactly.

    sim_encoder_check.py builtin|builtin_fine|all_runs|plain_narrow  [g3topbm|fax2tiff]
"""

import os
import shutil
import subprocess
import sys

from quilo_e2e import bin_dir, temp_dir
from quilo_e2e.pbm import p4_rows

WIDTH = 1728


def parse_pbm(data):
    """(width, height, rows of 0/1 lists) of a P4 image."""
    w, packed = p4_rows(data)
    rows = [[(row[x // 8] >> (7 - x % 8)) & 1 for x in range(w)] for row in packed]
    return w, len(rows), rows


def p4(rows, width):
    out = bytearray(b"P4\n%d %d\n" % (width, len(rows)))
    for row in rows:
        row = row + [0] * (-len(row) % 8)
        for i in range(0, len(row), 8):
            b = 0
            for bit in row[i:i + 8]:
                b = (b << 1) | bit
            out.append(b)
    return bytes(out)


def all_runs_rows():
    """Every white and black run length 1..1727 (L and 1728-L on one line), whole white and
    black lines, and a line of short alternating runs: all T.4 terminating and make-up codes."""
    rows = []
    for run in range(1, WIDTH):
        rows.append([0] * run + [1] * (WIDTH - run))
        rows.append([1] * run + [0] * (WIDTH - run))
    rows.append([0] * WIDTH)
    rows.append([1] * WIDTH)
    row, colour, n = [], 0, 1
    while len(row) < WIDTH:
        row += [colour] * n
        colour ^= 1
        n = n % 63 + 1
    rows.append(row[:WIDTH])
    return rows


def decode(tool, g3_path, work):
    if tool == "g3topbm":
        return subprocess.run(["g3topbm", "-reversebits", g3_path], check=True,
                              capture_output=True, timeout=60).stdout
    tif = os.path.join(work, "page.tif")
    subprocess.run(["fax2tiff", "-1", "-L", "-X", str(WIDTH), "-o", tif, g3_path], check=True,
                   capture_output=True, timeout=60)
    return subprocess.run(["tifftopnm", tif], check=True, capture_output=True, timeout=60).stdout


def check(case, tool):
    if shutil.which(tool) is None:
        raise AssertionError("%s is not installed (Debian netpbm / libtiff-tools)" % tool)
    with temp_dir() as work:
        prefix = os.path.join(work, "p")
        args = [str(bin_dir() / "quilo-sim"), "--write-pages", prefix]
        expected_source = None
        if case == "builtin":
            args += ["--builtin-pages", "2"]
        elif case == "builtin_fine":
            args += ["--builtin-pages", "1", "--fine"]
        elif case == "all_runs":
            src = os.path.join(work, "runs.pbm")
            with open(src, "wb") as f:
                f.write(p4(all_runs_rows(), WIDTH))
            args += ["--page", src]
        elif case == "plain_narrow":
            # P1 with a comment, 13 pixels wide: padded with white to 1728.
            src = os.path.join(work, "narrow.pbm")
            pixels = [[(x * y + x) % 3 == 0 and 1 or 0 for x in range(13)] for y in range(5)]
            with open(src, "w") as f:
                f.write("P1\n# narrow\n13 5\n")
                for row in pixels:
                    f.write(" ".join(str(b) for b in row) + "\n")
            args += ["--page", src]
            expected_source = [row + [0] * (WIDTH - 13) for row in pixels]
        else:
            raise SystemExit("unknown case " + case)
        subprocess.run(args, check=True, timeout=60)

        pages = sorted(n for n in os.listdir(work) if n.startswith("p-") and n.endswith(".g3"))
        assert pages, "quilo-sim wrote no pages"
        for name in pages:
            g3 = os.path.join(work, name)
            with open(g3[:-3] + ".pbm", "rb") as f:
                w, h, source = parse_pbm(f.read())
            assert w == WIDTH, w
            if expected_source is not None:
                assert source == expected_source, "the PBM reader changed the pixels"
            with open(g3, "rb") as f:
                assert f.read()[-9:] == bytes.fromhex("000880000880000880"), "no RTC at the end"
            dw, dh, decoded = parse_pbm(decode(tool, g3, work))
            assert dw == WIDTH, dw
            # fax2tiff counts the RTC's further EOLs as blank lines; g3topbm stops at the RTC.
            extra = decoded[h:]
            assert len(extra) <= (5 if tool == "fax2tiff" else 0), (name, dh, h)
            assert all(not any(row) for row in extra), "non-white rows after the page"
            for y in range(h):
                if decoded[y] != source[y]:
                    x = next(i for i in range(WIDTH) if decoded[y][i] != source[y][i])
                    raise AssertionError("%s: row %d differs first at pixel %d" % (name, y, x))


if __name__ == "__main__":
    check(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "g3topbm")
    print("ok")
