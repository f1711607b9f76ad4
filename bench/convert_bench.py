"""quilo-convert benchmark (not a test): pages per second and peak memory.

For 200-page fax files (normal and fine resolution, sparse and dense pages, made by quilo-sim
--write-fax) it times quilo-convert to TIFF and to PNG, and libtiff's fax2tiff converting the
same raw pages (one file per page, as fax2tiff takes them) in the same run, and prints the ratio
of their rates (quilo-convert / fax2tiff; above 1 is faster). Each figure is the best of three
runs. Peak memory is the largest resident set of quilo-convert over all runs; PNG KiB/page is
the size of the PNG files, so that speed bought with compression shows.

Run: cmake --build BUILD --target bench_convert   (or QUILO_BIN_DIR=BUILD/bin PYTHONPATH=tests
python3 bench/convert_bench.py)
"""

import os
import random
import subprocess
import sys
import tempfile
import time

import convert_fixtures as fx
from quilo_e2e.measure import PeakRss

PAGES = 200
RUNS = 3
A4_ROWS = {"normal": 1143, "fine": 2287}


def page_image(seed, rows, dense):
    """Byte-level drawing, fast enough for 200 pages: text-like lines on white."""
    rnd = random.Random(seed)
    stride = fx.WIDTH // 8
    white = bytes(stride)
    out = []
    line_gap = 6 if dense else 40
    for y in range(rows):
        if y % line_gap < (4 if dense else 3) and 60 < y < rows - 60:
            left, right = 20, stride - 20 if dense else rnd.randrange(40, stride - 20)
            row = bytearray(white)
            row[left:right] = rnd.randbytes(right - left)
            out.append(bytes(row))
        else:
            out.append(white)
    return fx.Image(fx.WIDTH, out)


def timed(args):
    """(seconds, peak resident KiB) of one run; fails loudly on a non-zero exit.

    The peak is the process's own VmHWM, sampled every few milliseconds until it ends: the
    rusage of a child started from this (large) Python process would count the parent's pages."""
    start = time.monotonic()
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    peak = PeakRss(proc.pid, interval=0.002)
    stderr = proc.stderr.read().decode()
    proc.wait()
    elapsed = time.monotonic() - start
    kib = peak.stop()
    proc.stderr.close()
    assert proc.returncode == 0, (args[:3], stderr)
    return elapsed, kib


def best(args, clean):
    runs = []
    for _ in range(RUNS):
        clean()
        runs.append(timed(args))
    return min(r[0] for r in runs), max(r[1] for r in runs)


def split_raw_pages(fax, directory):
    """One raw file per page, as fax2tiff takes them, read in blocks to keep this process small."""
    names, page = [], bytearray()
    with open(fax, "rb") as f:
        f.read(16)
        while True:
            block = f.read(1 << 20)
            if not block:
                break
            page += block
            while True:
                end = page.find(fx.TRAILER)
                if end < 0:
                    break
                end += len(fx.TRAILER)
                names.append(os.path.join(directory, "page%03d.g3" % len(names)))
                with open(names[-1], "wb") as out:
                    out.write(page[:end])
                del page[:end]
    return names


def bench_one(resolution, density, tmp):
    work = os.path.join(tmp, "%s-%s" % (resolution, density))
    os.mkdir(work)
    rows = A4_ROWS[resolution]
    variants = []
    for k in range(4):
        path = os.path.join(work, "v%d.pbm" % k)
        with open(path, "wb") as f:
            f.write(page_image(k, rows, density == "dense").pbm())
        variants.append(path)
    fax = os.path.join(work, "fax.000")
    args = [fx.SIM, "--write-fax", fax]
    for k in range(PAGES):
        args += ["--page", variants[k % len(variants)]]
    if resolution == "fine":
        args.append("--fine")
    subprocess.run(args, check=True, timeout=300)
    raw = split_raw_pages(fax, work)
    assert len(raw) == PAGES

    out_tif = os.path.join(work, "out.tif")
    out_png = os.path.join(work, "png")
    os.mkdir(out_png)
    ref_tif = os.path.join(work, "fax2tiff.tif")

    def remove(*paths):
        def clean():
            for p in paths:
                if os.path.exists(p):
                    os.remove(p)
            for p in os.listdir(out_png):
                os.remove(os.path.join(out_png, p))
        return clean

    tiff_s, tiff_kib = best([fx.CONVERT, "-o", out_tif, fax], remove(out_tif))
    png_s, png_kib = best([fx.CONVERT, "--format", "png", "-o", out_png, fax], remove())
    png_bytes = sum(os.path.getsize(os.path.join(out_png, p)) for p in os.listdir(out_png))
    ref_s, _ = best(["fax2tiff", "-L", "-1", "-R", "196" if resolution == "fine" else "98",
                     "-o", ref_tif] + raw, remove(ref_tif))
    size = os.path.getsize(fax)
    return {
        "case": "%s %s" % (resolution, density),
        "fax_mib": size / 2**20,
        "tiff_pps": PAGES / tiff_s,
        "png_pps": PAGES / png_s,
        "fax2tiff_pps": PAGES / ref_s,
        "peak_mib": max(tiff_kib, png_kib) / 1024,
        "png_kib_page": png_bytes / 1024 / PAGES,
    }


def main():
    with tempfile.TemporaryDirectory() as tmp:
        results = [bench_one(r, d, tmp) for r in ("normal", "fine") for d in ("sparse", "dense")]
    print("%d pages per file, best of %d runs; ratio = quilo-convert pages/s over fax2tiff's" %
          (PAGES, RUNS))
    print("%-14s %8s %10s %10s %12s %10s %10s %10s %13s" % (
        "case", "file MiB", "TIFF p/s", "PNG p/s", "fax2tiff p/s", "TIFF ratio", "PNG ratio",
        "peak MiB", "PNG KiB/page"))
    for r in results:
        print("%-14s %8.1f %10.0f %10.0f %12.0f %10.2f %10.2f %10.1f %13.1f" % (
            r["case"], r["fax_mib"], r["tiff_pps"], r["png_pps"], r["fax2tiff_pps"],
            r["tiff_pps"] / r["fax2tiff_pps"], r["png_pps"] / r["fax2tiff_pps"], r["peak_mib"],
            r["png_kib_page"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
