"""quilo2 benchmark (not a test): CPU share during a real-time 14400 bit/s call, the unthrottled
rate into the fax file against `cat` copying the same bytes from a socket to a file, and peak
resident memory.

    python3 bench/quilo2_bench.py BIN_DIR [--pages N] [--megabytes M]
"""

import argparse
import os
import pathlib
import socket
import subprocess
import sys
import tempfile
import threading
import time

# The shared measuring helpers sit with the end-to-end harness.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
from quilo_e2e.measure import PeakRss  # noqa: E402

RTC = bytes.fromhex("000880000880000880")


def start_sim(bin_dir, args):
    proc = subprocess.Popen([str(bin_dir / "quilo-sim"), "--listen", "127.0.0.1:0",
                             "--timeout", "600"] + args,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    word, port = proc.stdout.readline().decode().split()
    assert word == "PORT"
    return proc, int(port)


def run_quilo2(bin_dir, port, directory, on_line=None):
    """Runs quilo2 on a socket. Returns (wall seconds, rusage, peak resident KiB, stderr lines
    with their arrival times)."""
    sock = socket.create_connection(("127.0.0.1", port))
    sock.set_inheritable(True)
    start = time.monotonic()
    proc = subprocess.Popen([str(bin_dir / "quilo2"), str(sock.fileno()), directory],
                            pass_fds=[sock.fileno()], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True)
    sock.close()
    peak = PeakRss(proc.pid)
    seen = []
    buf = b""
    while True:
        chunk = os.read(proc.stderr.fileno(), 4096)
        if not chunk:
            break
        now = time.monotonic()
        buf += chunk
        while True:
            cut = min((i for i in (buf.find(b"\r"), buf.find(b"\n")) if i >= 0), default=-1)
            if cut < 0:
                break
            seen.append((now - start, buf[:cut]))
            buf = buf[cut + 1:]
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    kib = peak.stop()
    assert os.waitstatus_to_exitcode(status) == 0, seen
    return wall, usage, kib, seen


def cpu_share(bin_dir, pages):
    with tempfile.TemporaryDirectory() as d:
        sim, port = start_sim(bin_dir, ["--builtin-pages", str(pages), "--rate", "line"])
        wall, usage, rss, _ = run_quilo2(bin_dir, port, d)
        sim.wait(60)
        size = sum(p.stat().st_size for p in pathlib.Path(d).iterdir())
    cpu = usage.ru_utime + usage.ru_stime
    return wall, cpu, rss, size


IAC, SB, SE, WILL, DO = 255, 250, 240, 251, 253
COMPORT, BINARY = 44, 0
REPORT = b"/S1440V0T0R0L2C0P+1 555 0100\r\n"


def telnet_data(chunk, state):
    """The data bytes in chunk of the client's Telnet stream (RFC 854), state carried over."""
    out = bytearray()
    for b in chunk:
        st = state[0]
        if st == "data":
            if b == IAC:
                state[0] = "iac"
            else:
                out.append(b)
        elif st == "iac":
            state[0] = "sb" if b == SB else ("data" if b == IAC else "verb")
            if b == IAC:
                out.append(IAC)
        elif st == "verb":
            state[0] = "data"
        elif st == "sb":
            state[0] = "sb_iac" if b == IAC else "sb"
        elif st == "sb_iac":
            state[0] = "data" if b == SE else "sb"
    return bytes(out)


def serve_fax(server, page, timing):
    """A minimal RFC 2217 modem for one call: carrier on, the report after the first DC2, the
    page as fast as the socket takes it, and after the next DC2 carrier off and DISCONNECT."""
    conn, _ = server.accept()
    with conn:
        conn.sendall(bytes([IAC, WILL, BINARY, IAC, DO, BINARY, IAC, DO, COMPORT]))
        state = ["data"]
        raw = b""
        while b"\x12" not in raw:
            chunk = conn.recv(4096)
            if not chunk:
                return
            if bytes([IAC, SB, COMPORT, 7]) in chunk or bytes([IAC, SB, COMPORT, 11]) in chunk:
                conn.sendall(bytes([IAC, SB, COMPORT, 107, 0xB0, IAC, SE]))
            raw += telnet_data(chunk, state)
        conn.sendall(REPORT)
        timing["start"] = time.monotonic()
        conn.sendall(page.replace(b"\xff", b"\xff\xff"))
        raw = b""
        while b"\x12" not in raw:
            chunk = conn.recv(4096)
            if not chunk:
                return
            raw += telnet_data(chunk, state)
        timing["go_ahead"] = time.monotonic()
        conn.sendall(bytes([IAC, SB, COMPORT, 107, 0x30, IAC, SE]) +
                     b"\r\nDISCONNECT0P+1 555 0100\r\n")
        while conn.recv(4096):
            pass


def quilo2_rate(bin_dir, raw_page, size):
    """Bytes per second from the first page byte sent until the fax file holds all but the
    last stdio buffer of them. (The whole call takes 2 s longer: a page ends with a chunk read
    that waits out its 2 seconds after the trailer, by design.)"""
    with open(raw_page, "rb") as f:
        page = f.read()
    server = socket.create_server(("127.0.0.1", 0))
    timing = {}
    modem = threading.Thread(target=serve_fax, args=(server, page, timing))
    modem.start()
    with tempfile.TemporaryDirectory() as d:
        filled = {}

        def watch():
            target = 16 + size - 8192
            end = time.monotonic() + 120
            while time.monotonic() < end:
                for p in pathlib.Path(d).iterdir():
                    if p.stat().st_size >= target:
                        filled["t"] = time.monotonic()
                        return
                time.sleep(0.0005)

        watcher = threading.Thread(target=watch)
        watcher.start()
        _, _, rss, _ = run_quilo2(bin_dir, server.getsockname()[1], d)
        modem.join(60)
        watcher.join(60)
        got = sum(p.stat().st_size for p in pathlib.Path(d).iterdir())
    server.close()
    assert got == 16 + size, (got, size)
    return (size - 8192) / (filled["t"] - timing["start"]), rss


def cat_rate(raw_page, size):
    server = socket.create_server(("127.0.0.1", 0))
    port = server.getsockname()[1]

    def send():
        conn, _ = server.accept()
        with conn, open(raw_page, "rb") as f:
            conn.sendfile(f)

    sender = threading.Thread(target=send)
    sender.start()
    with tempfile.TemporaryDirectory() as d:
        sock = socket.create_connection(("127.0.0.1", port))
        out = open(os.path.join(d, "copy"), "wb")
        start = time.monotonic()
        subprocess.run(["cat"], stdin=sock, stdout=out, check=True)
        elapsed = time.monotonic() - start
        out.close()
        sock.close()
        assert os.path.getsize(os.path.join(d, "copy")) == size
    sender.join()
    server.close()
    return size / elapsed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin_dir", type=pathlib.Path)
    ap.add_argument("--pages", type=int, default=3, help="built-in pages of the real-time call")
    ap.add_argument("--megabytes", type=int, default=64, help="size of the unthrottled page")
    ap.add_argument("--runs", type=int, default=3, help="throughput runs; the best counts")
    a = ap.parse_args()

    wall, cpu, rss, size = cpu_share(a.bin_dir, a.pages)
    print("real-time call (14400 bit/s): %d bytes in %.1f s, CPU %.3f s = %.2f %% of one core, "
          "peak RSS %d KiB" % (size, wall, cpu, 100 * cpu / wall, rss), flush=True)

    with tempfile.TemporaryDirectory() as d:
        raw = os.path.join(d, "page.raw")
        body = bytearray(os.urandom(a.megabytes << 20))
        # A page without 0xFF, so that the Telnet framing adds nothing for quilo2 over cat.
        body = body.replace(b"\xff", b"\xfe")
        # Keep the trailer out of the random data; it ends the page only at its end.
        while RTC in body:
            i = body.find(RTC)
            body[i] ^= 1
        with open(raw, "wb") as f:
            f.write(body + RTC)
        size = len(body) + len(RTC)
        best_q = max(quilo2_rate(a.bin_dir, raw, size) for _ in range(a.runs))
        best_c = max(cat_rate(raw, size) for _ in range(a.runs))
    print("unthrottled: quilo2 %.1f MB/s (peak RSS %d KiB), cat %.1f MB/s, ratio %.3f" %
          (best_q[0] / 1e6, best_q[1], best_c / 1e6, best_q[0] / best_c))


if __name__ == "__main__":
    sys.exit(main())
