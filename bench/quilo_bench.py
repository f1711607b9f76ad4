"""quilo benchmark against quilo-sim (not a test): prints four figures.

  (a) CPU time of quilo during a 14400 bit/s call of at least 30 s, as a fraction of its wall time
  (b) rate at which an unthrottled 20 MiB stream reaches the fax file, against cat copying the
      same stream from the same kind of line (a pty)
  (c) time from the last trailer byte leaving the simulator to the first DC2 arriving (median)
  (d) peak resident memory of quilo

Run: cmake --build BUILD --target bench_quilo   (or QUILO_BIN_DIR=BUILD/bin PYTHONPATH=tests
python3 bench/quilo_bench.py [a|b|c|d ...])
"""

import os
import statistics
import subprocess
import sys
import time
import tty

from quilo_e2e import bin_dir, only_fax_file, page_body, records, start_sim, temp_dir
from quilo_e2e.measure import PeakRss

TRAILER = bytes.fromhex("000880000880000880")


def run_quilo(sim, directory, com="QUILO_COM1", port="/p:0", line=None):
    """Runs quilo to its end; returns (exit code, wall seconds, cpu seconds, peak RSS KiB)."""
    env = dict(os.environ)
    env[com] = line or sim.url
    start = time.monotonic()
    proc = subprocess.Popen([str(bin_dir() / "quilo"), port, "/w:" + directory + "/"], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            start_new_session=True)
    peak = PeakRss(proc.pid)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, wall, usage.ru_utime + usage.ru_stime, peak.stop()


def bench_cpu():
    d = temp_dir()
    with start_sim(["--builtin-pages", "3", "--rate", "line", "--timeout", "200"]) as sim:
        rc, wall, cpu, _ = run_quilo(sim, d.name)
        sim.wait(30)
    assert rc == 0, rc
    print("(a) CPU during a 14400 bit/s call: %.3f s CPU in %.1f s wall = %.2f%% (target < 1%%)"
          % (cpu, wall, 100 * cpu / wall))
    return cpu / wall


def page_span(transcript):
    """Seconds from the first to the last page byte leaving the simulator."""
    t = [r["t"] for r in records(transcript, "tx") if r.get("what") == "page"]
    return t[-1] - t[0]


def make_stream(directory, size):
    path = os.path.join(directory, "stream.raw")
    with open(path, "wb") as f:
        f.write(os.urandom(size - len(TRAILER)))
        f.write(TRAILER)
    return path


def quilo_span_once(sim_args, d):
    out = temp_dir()
    with start_sim(sim_args) as sim:
        rc, _, _, rss = run_quilo(sim, out.name, line=sim.pty)
        sim.wait(60)
        span = page_span(sim.transcript())
        stored = os.path.getsize(only_fax_file(out.name)) - 16
    assert rc in (0, 1), rc  # a pty carries no disconnect report
    return span, stored, rss


def cat_span_once(sim_args, d):
    copy = os.path.join(d, "cat.out")
    with start_sim(sim_args) as sim:
        fd = os.open(sim.pty, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        os.write(fd, b"\x12")  # the go-ahead that starts the call
        with open(copy, "wb") as f:
            cat = subprocess.Popen(["cat"], stdin=fd, stdout=f, stderr=subprocess.DEVNULL)
            cat.wait(120)
        os.close(fd)
        sim.wait(60)
        span = page_span(sim.transcript())
    copied = os.path.getsize(copy)
    os.unlink(copy)
    return span, copied


def bench_throughput(rounds=3):
    size = 20 * 1024 * 1024
    d = temp_dir()
    raw = make_stream(d.name, size)
    sim_args = ["--pty", "--raw-page", raw, "--dc2-guard-ms", "0", "--dc2-wait-ms", "1000",
                "--timeout", "120"]
    quilo_spans, cat_spans, peak = [], [], 0
    for _ in range(rounds):
        span, stored, rss = quilo_span_once(sim_args, d.name)
        assert stored == size, stored
        quilo_spans.append(span)
        peak = max(peak, rss)
        span, copied = cat_span_once(sim_args, d.name)
        assert copied >= size, copied
        cat_spans.append(span)
    quilo_rate = size / statistics.median(quilo_spans) / 1e6
    cat_rate = size / statistics.median(cat_spans) / 1e6
    print("(b) 20 MiB over a pty, median of %d: quilo %.1f MB/s, cat %.1f MB/s: ratio %.2f "
          "(target >= 0.5); spans quilo %s s, cat %s s"
          % (rounds, quilo_rate, cat_rate, quilo_rate / cat_rate,
             " ".join("%.2f" % s for s in quilo_spans), " ".join("%.2f" % s for s in cat_spans)))
    print("(d) peak RSS of quilo during (b): %d KiB" % peak)
    return quilo_rate / cat_rate, peak


def bench_dc2_latency():
    d = temp_dir()
    pages = []
    for n in range(40):
        path = os.path.join(d.name, "page%02d.raw" % n)
        with open(path, "wb") as f:
            f.write(os.urandom(2000) + TRAILER)
        pages += ["--raw-page", path]
    out = os.path.join(d.name, "fax")
    os.mkdir(out)
    with start_sim(pages + ["--dc2-guard-ms", "0", "--timeout", "120"]) as sim:
        rc, _, _, _ = run_quilo(sim, out)
        sim.wait(30)
        tr = sim.transcript()
    assert rc == 0, rc
    latencies = []
    last_page = None
    for r in tr:
        if r.get("ev") == "tx" and r.get("what") == "page":
            last_page = r["t"]
        elif r.get("ev") == "rx" and last_page is not None:
            latencies.append((r["t"] - last_page) * 1000)
            last_page = None
    median = statistics.median(latencies)
    print("(c) last trailer byte out to first DC2 in, %d pages: median %.1f ms, max %.1f ms "
          "(transcript resolution 1 ms; target median < 2 ms)"
          % (len(latencies), median, max(latencies)))
    return median


if __name__ == "__main__":
    wanted = set(sys.argv[1:]) or {"a", "b", "c", "d"}
    if "c" in wanted:
        bench_dc2_latency()
    if "b" in wanted or "d" in wanted:
        bench_throughput()
    if "a" in wanted:
        bench_cpu()
