"""quilo-convert's command line: several files, failures, overwriting, incomplete pages, --info.

Usage: convert_cli.py CASE
"""

import json
import os
import sys
import tempfile

import convert_fixtures as fx


def two_page_fax(path, fine=False):
    images = [fx.draw_page(31, 160), fx.draw_page(32, 120)]
    fx.write_fax(path, "sim", images, fine)
    return images


def stderr_lines(r):
    return [l for l in r.stderr.decode().splitlines() if l]


def case_failed_file_does_not_stop_the_others(tmp):
    good1, good2 = os.path.join(tmp, "a.000"), os.path.join(tmp, "c.000")
    bad, missing = os.path.join(tmp, "b.000"), os.path.join(tmp, "gone.000")
    two_page_fax(good1)
    two_page_fax(good2)
    with open(bad, "wb") as f:
        f.write(b"GIF89a, not a fax file at all")
    out = os.path.join(tmp, "out")
    os.mkdir(out)
    r = fx.convert("--format", "png", "-o", out, good1, bad, missing, good2)
    assert r.returncode == 1, r
    lines = stderr_lines(r)
    assert len(lines) == 2, lines
    assert lines[0].startswith("quilo-convert: %s: " % bad) and "signature" in lines[0], lines
    assert lines[1].startswith("quilo-convert: %s: " % missing), lines
    assert sorted(os.listdir(out)) == ["a.000-1.png", "a.000-2.png", "c.000-1.png", "c.000-2.png"]
    assert r.stdout.decode().count(" -> ") == 4, r.stdout


def case_existing_output_is_kept_unless_forced(tmp):
    fax = os.path.join(tmp, "93Jan05.000")
    two_page_fax(fax)
    pdf = fax + ".pdf"
    with open(pdf, "wb") as f:
        f.write(b"precious")
    r = fx.convert(fax)
    assert r.returncode == 1 and b"exists" in r.stderr and b"--force" in r.stderr, r
    with open(pdf, "rb") as f:
        assert f.read() == b"precious"
    # PNG: one page in the way stops all pages, before any is written.
    with open(fax + "-2.png", "wb") as f:
        f.write(b"precious")
    r = fx.convert("--format", "png", fax)
    assert r.returncode == 1 and not os.path.exists(fax + "-1.png"), r
    r = fx.convert("--force", fax)
    assert r.returncode == 0, r.stderr
    with open(pdf, "rb") as f:
        assert f.read(5) == b"%PDF-"
    assert sorted(os.listdir(tmp)) == ["93Jan05.000", "93Jan05.000-2.png", "93Jan05.000.pdf"]


def case_incomplete_page_needs_partial(tmp):
    fax = os.path.join(tmp, "cut.000")
    two_page_fax(fax)
    with open(fax, "rb") as f:
        data = f.read()
    with open(fax, "wb") as f:
        f.write(data[:-500])  # the call ended in the middle of page 2
    r = fx.convert("-o", os.path.join(tmp, "one.tif"), fax)
    assert r.returncode == 0 and b"incomplete page left out" in r.stderr, r
    assert b"1 page -> " in r.stdout, r.stdout
    r = fx.convert("--partial", "-o", os.path.join(tmp, "two.tif"), fax)
    assert r.returncode == 0 and b"2 pages -> " in r.stdout, r
    assert fx.run(["tiffinfo", os.path.join(tmp, "two.tif")]).stdout.count(b"TIFF Directory") == 2

    only = os.path.join(tmp, "only.000")
    with open(only, "wb") as f:
        f.write(data[:400])
    r = fx.convert(only)
    assert r.returncode == 1 and b"--partial" in r.stderr, r
    assert not os.path.exists(only + ".pdf")


def case_info_describes_header_and_pages(tmp):
    fax = os.path.join(tmp, "93Jan05.000")
    images = two_page_fax(fax, fine=True)
    with open(fax, "ab") as f:
        f.write(b"\x00\x80\x12\x34")
    r = fx.convert("--info", "--json", fax, os.path.join(tmp, "none"))
    assert r.returncode == 1, r
    described, failed = json.loads(r.stdout)
    assert failed["file"].endswith("none") and "error" in failed, failed
    assert described["page_width"] == 1728 and described["fine"] is True
    assert described["vertical_dpi"] == 196 and described["two_dimensional"] is False
    assert described["header_page_count"] == 2 and described["trailing_bytes"] == 4
    pages = described["pages"]
    assert [p["rows"] for p in pages[:2]] == [i.height for i in images], pages
    assert [p["bad_rows"] for p in pages[:2]] == [0, 0] and [p["complete"] for p in pages] == [True, True, False]
    assert sum(p["bytes"] for p in pages) == described["body_bytes"] == os.path.getsize(fax) - 16

    r = fx.convert("--info", fax)
    assert r.returncode == 0, r
    text = r.stdout.decode()
    assert "page 2: %d bytes, %d rows, 0 bad rows" % (pages[1]["bytes"], images[1].height) in text, text
    assert "fine (204 x 196 dpi)" in text and "4 bytes after the last RTC" in text, text


def case_unknown_width_is_taken_as_a4(tmp):
    fax = os.path.join(tmp, "w.000")
    images = two_page_fax(fax)
    with open(fax, "r+b") as f:
        f.seek(10)
        f.write(b"\0\0")
    r = fx.convert("-o", os.path.join(tmp, "w.png"), fax)
    assert r.returncode == 0 and b"width unknown (0), taken as 1728" in r.stderr, r
    got = fx.read_pnm(fx.run(["pngtopnm", os.path.join(tmp, "w-1.png")]).stdout)
    assert fx.first_difference(got, images[0].rows_doubled()) is None


def case_usage(tmp):
    r = fx.convert("--help")
    assert r.returncode == 0 and b"Usage: quilo-convert [options] FAXFILE..." in r.stdout, r
    r = fx.convert("--version")
    assert r.returncode == 0 and r.stdout.startswith(b"quilo-convert "), r
    fax = os.path.join(tmp, "a.000")
    two_page_fax(fax)
    for args, message in (([], b"no fax file"), (["--format", "bmp", fax], b"unknown format"),
                          (["-o", os.path.join(tmp, "x.pdf"), fax, fax], b"give a directory"),
                          (["-o", os.path.join(tmp, "x.out"), fax], b"use --format")):
        r = fx.convert(*args)
        assert r.returncode == 2 and message in r.stderr, (args, r)
    assert os.listdir(tmp) == ["a.000"]
    r = fx.convert("-o", os.path.join(tmp, "named.tiff"), fax)
    assert r.returncode == 0 and os.path.exists(os.path.join(tmp, "named.tiff")), r


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def main(argv):
    with tempfile.TemporaryDirectory() as tmp:
        CASES[argv[1]](tmp)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
