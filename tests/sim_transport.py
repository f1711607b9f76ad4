"""quilo-sim over its real transports, seen from the receiver's side.

    sim_transport.py rfc2217_call | pyserial_client | two_calls | pty_call | bad_input |
                     idle_timeout | write_fax
"""

import os
import subprocess
import sys
import time
import tty

from quilo_e2e import (DC2, bin_dir, page_body, read_fax, records, start_sim, temp_dir)
from quilo_e2e.rfc2217_client import (COM_PORT, CTS, DCD, DELTA_DCD, DO, DSR, NOTIFY_MODEMSTATE,
                                      PURGE_DATA, SET_CONTROL, Rfc2217Client)

RTC = bytes.fromhex("000880000880000880")
OPENING = b"CONNECT FAX\r\nZyXEL\r\n"


def write_pages(work, pages):
    paths = []
    for i, data in enumerate(pages):
        path = os.path.join(work, "page%d.raw" % i)
        with open(path, "wb") as f:
            f.write(data)
        paths += ["--raw-page", path]
    return paths


def rfc2217_call():
    # Page 1 holds 0xFF (doubled on the wire) and a DC2-free body; page 2 is short.
    p1 = b"\x11\xff\x22" * 50 + RTC
    p2 = b"\x00\x01" + RTC
    with temp_dir() as work, start_sim(write_pages(work, [p1, p2]) +
                                       ["--id", "+49 30 1234567", "--chunk", "64"]) as sim:
        c = Rfc2217Client(sim.port)
        c.negotiate()
        c.wait_for(lambda c: ("verb", DO, COM_PORT) in c.events and c.modem_states())
        assert c.modem_states()[0] == DCD | DSR | CTS, c.modem_states()
        c.wait_for(lambda c: c.data() == OPENING)
        time.sleep(0.3)
        c.pump(0)
        assert c.data() == OPENING, "the report came before DC2: %r" % c.data()

        c.send(b"\r")  # quilo2's first byte: recorded, not a go-ahead
        c.send(bytes([DC2]))
        report = b"/S1440V0T0R0L2C0P+49 30 1234567      \r\n"
        c.wait_for(lambda c: c.data().endswith(RTC))
        assert c.data() == OPENING + report + p1, c.data()[-40:]

        time.sleep(0.3)  # beyond the guard time: this DC2 is the go-ahead for page 2
        c.send(bytes([DC2]))
        c.wait_for(lambda c: c.data().endswith(p2))
        c.command(PURGE_DATA, b"\x03")
        c.command(SET_CONTROL, b"\x09")  # DTR off
        time.sleep(0.3)
        c.send(bytes([DC2]))
        disconnect = b"DISCONNECT0P+49 30 1234567      \r\n"
        c.wait_for(lambda c: c.data().endswith(disconnect))
        c.command(NOTIFY_MODEMSTATE)
        c.wait_for(lambda c: len(c.modem_states()) >= 3)

        # Carrier off comes after the last page byte and before the disconnect report.
        kinds = [e for e in c.events if e[0] == "data" or
                 (e[0] == "reply" and e[1] == NOTIFY_MODEMSTATE)]
        off = next(i for i, e in enumerate(kinds) if e[0] == "reply" and not e[2][0] & DCD)
        before = b"".join(e[1] for e in kinds[:off] if e[0] == "data")
        after = b"".join(e[1] for e in kinds[off:] if e[0] == "data")
        assert before == OPENING + report + p1 + p2, before[-20:]
        assert after == disconnect, after
        assert kinds[off][2][0] == DSR | CTS | DELTA_DCD, hex(kinds[off][2][0])
        assert c.modem_states()[-1] == DSR | CTS, c.modem_states()
        assert any(e == ("reply", PURGE_DATA, b"\x03") for e in c.events)
        c.close()
        assert sim.wait(20) == 0, sim.stderr

        t = sim.transcript()
        assert page_body(t) == p1 + p2
        assert [r["page"] for r in records(t, "go_ahead")] == [0, 1, 2]
        assert b"".join(bytes.fromhex(r["hex"]) for r in records(t, "rx")) == b"\r\x12\x12\x12"
        assert [r["on"] for r in records(t, "dtr")] == [True, False]
        assert [r["bps"] for r in records(t, "speed")] == [19200]
        assert [r["value"] for r in records(t, "purge")] == [3]
        assert [r["on"] for r in records(t, "carrier")] == [True, False]
        assert records(t, "end")[-1]["reason"] == "closed"
        stamps = [r["t"] for r in t]
        assert stamps == sorted(stamps), "time stamps go backwards"


def pyserial_client():
    # An RFC 2217 client nobody here wrote: pyserial (Debian python3-serial).
    try:
        import serial
    except ImportError:
        raise SystemExit("python3-serial (pyserial) is needed: apt-get install python3-serial")
    with start_sim(["--builtin-pages", "1"]) as sim:
        port = serial.serial_for_url(sim.url, baudrate=19200, timeout=0.5)
        try:
            assert (port.cd, port.dsr, port.cts) == (True, True, True)
            port.write(bytes([DC2]))
            got = b""
            end = time.monotonic() + 20
            while not got.endswith(RTC) and time.monotonic() < end:
                got += port.read(65536)
            time.sleep(0.3)
            port.write(bytes([DC2]))
            end = time.monotonic() + 20
            while port.cd and time.monotonic() < end:
                time.sleep(0.05)
            assert not port.cd, "carrier still on after the last go-ahead"
            tail = b""
            while not tail.endswith(b"\r\n") and time.monotonic() < end:
                tail += port.read(64)
            port.dtr = False
            time.sleep(0.2)
        finally:
            port.close()
        assert sim.wait(20) == 0, sim.stderr
        t = sim.transcript()
        report = b"/S1440V0T0R0L2C0P+1 555 0100         \r\n"
        assert got.endswith(report + page_body(t)), got[:60]
        assert tail == b"DISCONNECT0P+1 555 0100         \r\n", tail
        assert [r["bps"] for r in records(t, "speed")][:1] == [19200]
        assert records(t, "dtr")[-1]["on"] is False


def two_calls():
    # --calls 2: one connection after the other, each a call of its own; then the run ends.
    with start_sim(["--calls", "2", "--builtin-pages", "0"]) as sim:
        for _ in range(2):
            c = Rfc2217Client(sim.port)
            c.negotiate()
            c.wait_for(lambda c: c.data() == OPENING)
            c.close()
        assert sim.wait(20) == 0, sim.stderr
        t = sim.transcript()
        assert [r["n"] for r in records(t, "call")] == [1, 2]
        assert [r["reason"] for r in records(t, "end")] == ["closed", "closed"]


def pty_call():
    p1 = b"\x12\x13\x11\x0d\x0a\xff" * 20 + RTC  # control bytes a cooked tty would change
    with temp_dir() as work, start_sim(["--pty"] + write_pages(work, [p1])) as sim:
        fd = os.open(sim.pty, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        os.write(fd, bytes([DC2]))
        got = b""
        end = time.monotonic() + 20
        while time.monotonic() < end:
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # EIO: the simulator hung the pty up (carrier off)
                break
            if not chunk:
                break
            got += chunk
            if got.endswith(RTC):
                time.sleep(0.3)
                os.write(fd, bytes([DC2]))
        os.close(fd)
        report = b"/S1440V0T0R0L2C0P+1 555 0100         \r\n"
        assert got == OPENING + report + p1, got[-30:]
        assert sim.wait(20) == 0, sim.stderr
        t = sim.transcript()
        assert records(t, "end")[-1]["reason"] == "hangup"
        assert not records(t, "tx") or all(r["what"] != "disconnect" for r in records(t, "tx"))


def bad_input():
    with temp_dir() as work:
        wide = os.path.join(work, "wide.pbm")
        with open(wide, "wb") as f:
            f.write(b"P4\n1736 1\n" + bytes(217))
        short = os.path.join(work, "short.pbm")
        with open(short, "wb") as f:
            f.write(b"P4\n16 4\n\x00\x00")
        cases = [
            (["--page", os.path.join(work, "missing.pbm")], b"No such file"),
            (["--page", wide], b"1736 pixels wide"),
            (["--page", short], b"truncated"),
            (["--speed", "fast"], b"--speed"),
            (["--junk", "bad\\q"], b"escape"),
            (["--disconnect", "maybe"], b"--disconnect"),
            (["--bogus"], b"unknown option"),
        ]
        for args, message in cases:
            r = subprocess.run([str(bin_dir() / "quilo-sim")] + args + ["--timeout", "5"],
                               capture_output=True, timeout=20)
            assert r.returncode == 1, (args, r)
            assert message in r.stderr, (args, r.stderr)
            assert r.stdout == b"", (args, r.stdout)


def idle_timeout():
    # Nobody connects: the run ends at its bound, with exit code 3, without spinning.
    start = time.monotonic()
    proc = subprocess.Popen([str(bin_dir() / "quilo-sim"), "--timeout", "2"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        _, status, usage = os.wait4(proc.pid, 0)
    finally:
        if proc.poll() is None:
            proc.kill()
    elapsed = time.monotonic() - start
    assert os.waitstatus_to_exitcode(status) == 3, status
    assert 1.5 <= elapsed < 15, elapsed
    cpu = usage.ru_utime + usage.ru_stime
    assert cpu < 0.5, "quilo-sim used %.2fs of CPU while idle for %.1fs" % (cpu, elapsed)


def write_fax():
    with temp_dir() as work:
        fax = os.path.join(work, "fax")
        prefix = os.path.join(work, "p")
        base = [str(bin_dir() / "quilo-sim"), "--builtin-pages", "2", "--fine", "--coding", "1"]
        subprocess.run(base + ["--write-fax", fax], check=True, timeout=60)
        subprocess.run(base + ["--write-pages", prefix], check=True, timeout=60)
        f = read_fax(fax)
        f.check_header()
        assert (f.width, f.pages, f.flags) == (1728, 2, 3), (f.width, f.pages, f.flags)
        pages = b""
        for n in (1, 2):
            with open("%s-%d.g3" % (prefix, n), "rb") as g:
                pages += g.read()
        assert f.body == pages
        # A raw page without a trailer is sent but not counted.
        raw = os.path.join(work, "raw")
        with open(raw, "wb") as g:
            g.write(b"\x01\x02")
        subprocess.run([str(bin_dir() / "quilo-sim"), "--raw-page", raw, "--builtin-pages", "1",
                        "--write-fax", fax], check=True, timeout=60)
        f = read_fax(fax)
        assert (f.pages, f.flags) == (1, 0) and f.body.startswith(b"\x01\x02"), (f.pages, f.flags)


if __name__ == "__main__":
    {"rfc2217_call": rfc2217_call, "pyserial_client": pyserial_client, "two_calls": two_calls, "pty_call": pty_call, "bad_input": bad_input,
     "idle_timeout": idle_timeout, "write_fax": write_fax}[sys.argv[1]]()
    print("ok")
