"""Damaged fax files: every one gives a clear error or an output, never a crash, a hang or a huge
allocation.

Usage: convert_damage.py cut|flip|long_page FORMAT
  cut        the file cut at every length of its first kilobytes
  flip       each byte of its first kilobytes inverted in turn
  long_page  one page of far more rows than any paper
  FORMAT     tiff, pdf, png or info

All damaged files go to one quilo-convert run, which must report each file once: an output for
it, or one message naming it. Memory is capped: by the address space in a normal build, by
AddressSanitizer's largest allocation in a sanitizer build.
"""

import os
import resource
import subprocess
import sys
import tempfile

import convert_fixtures as fx

KILOBYTES = 2
MAX_ALLOCATION_MB = 256
RUN_TIMEOUT_S = 100


def base_fax(path):
    images = [fx.draw_page(21, 120), fx.draw_page(22, 90, dense=True)]
    fx.write_fax(path, "sim", images, fine=False)
    with open(path, "rb") as f:
        return f.read()


def damaged(kind, data):
    limit = min(len(data), KILOBYTES * 1024)
    if kind == "cut":
        return [("cut%05d" % n, data[:n]) for n in range(limit + 1)]
    out = []
    for at in range(limit):
        b = bytearray(data)
        b[at] ^= 0xFF
        out.append(("flip%05d" % at, bytes(b)))
    return out


def long_page():
    # Rows of 1728 white pixels, 4 bytes each: EOL, makeup 1728, terminating 0 (T.4 tables).
    row = int("000000000001" + "010011011" + "00110101" + "000", 2).to_bytes(4, "big")
    row = row.translate(fx.REVERSED)
    return [("long", fx.header(1, fine=True) + row * 200000 + fx.TRAILER)]


def is_sanitized(binary):
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


def run_capped(args):
    env = dict(os.environ)
    preexec = None
    if is_sanitized(fx.CONVERT):
        env["ASAN_OPTIONS"] = ":".join(
            o for o in (env.get("ASAN_OPTIONS", ""), "max_allocation_size_mb=%d" % MAX_ALLOCATION_MB,
                        "allocator_may_return_null=0") if o)
    else:
        limit = 1024 * 1024 * 1024

        def preexec():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return subprocess.run(args, capture_output=True, timeout=RUN_TIMEOUT_S, env=env,
                          preexec_fn=preexec)


def outputs_of(name, fmt, outdir):
    files = os.listdir(outdir)
    if fmt == "png":
        return [f for f in files if f.startswith(name + "-") and f.endswith(".png")]
    return [f for f in files if f == name + (".tif" if fmt == "tiff" else ".pdf")]


def main(argv):
    kind, fmt = argv[1], argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        cases = long_page() if kind == "long_page" else damaged(kind, base_fax(os.path.join(tmp, "base")))
        indir = os.path.join(tmp, "in")
        outdir = os.path.join(tmp, "out")
        os.mkdir(indir)
        os.mkdir(outdir)
        paths = []
        for name, data in cases:
            paths.append(os.path.join(indir, name))
            with open(paths[-1], "wb") as f:
                f.write(data)
        args = [fx.CONVERT] + (["--info"] if fmt == "info" else ["--format", fmt, "-o", outdir])
        r = run_capped(args + ["--partial"] + paths)
        stderr = r.stderr.decode(errors="replace")
        assert r.returncode in (0, 1), "exit %d\n%s" % (r.returncode, stderr[-3000:])
        assert "Sanitizer" not in stderr and "runtime error" not in stderr, stderr[-3000:]

        failures = {}
        for line in stderr.splitlines():
            assert line.startswith("quilo-convert: " + indir + "/"), line
            name, _, message = line[len("quilo-convert: " + indir + "/"):].partition(": ")
            if not message.startswith("warning: "):
                assert name not in failures, "two messages for %s" % name
                assert message.strip(), line
                failures[name] = message
        for name, _ in cases:
            if fmt == "info":
                listed = (indir + "/" + name + "\n") in r.stdout.decode()
                assert listed != (name in failures), "%s: described %s, failed %s" % (
                    name, listed, name in failures)
            else:
                written = outputs_of(name, fmt, outdir)
                assert bool(written) != (name in failures), "%s: outputs %s, failure %r" % (
                    name, written, failures.get(name))
        assert (r.returncode == 1) == bool(failures)
        if kind == "long_page":
            assert "cut there" in stderr, stderr
        print("%d files, %d refused" % (len(cases), len(failures)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
