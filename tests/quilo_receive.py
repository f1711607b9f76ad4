"""quilo end to end: the real program against quilo-sim, one case per run.

    quilo_receive.py CASE

Each case has its own receive directory and its own simulator port, and every wait is bounded.
"""

import datetime
import fcntl
import os
import select
import subprocess
import sys
import time

from quilo_e2e import (bin_dir, fax_files, only_fax_file, page_body, read_fax, records,
                       run_program, start_program, start_sim, temp_dir)

MARK = b"\xfe"
TRAILER = bytes.fromhex("000880000880000880")


def quilo(*args):
    return [bin_dir() / "quilo"] + list(args)


def day_names(before, after):
    """The first fax names of the days a run may have used (it may cross midnight)."""
    names = set()
    for d in (before, after):
        names.add("%02d%s%02d.000" % (d.year % 100, d.strftime("%b"), d.day))
    return names


def page_lengths(transcript):
    """Bytes of each page, split where the simulator took a go-ahead DC2."""
    lengths, current = [], 0
    for r in transcript:
        if r.get("ev") == "tx" and r.get("what") == "page":
            current += len(bytes.fromhex(r["hex"]))
        elif r.get("ev") == "go_ahead" and r.get("page", 0) > 0:
            lengths.append(current)
            current = 0
    if current:
        lengths.append(current)
    return lengths


def receive(sim_args, quilo_args=(), keyboard=False, env=None):
    """Runs one call: returns (result, transcript, directory object)."""
    d = temp_dir()
    with start_sim(sim_args) as sim:
        full_env = {"QUILO_COM1": sim.url}
        full_env.update(env or {})
        res = run_program(quilo("/p:0", "/w:" + d.name + "/", *quilo_args), env=full_env,
                          keyboard=keyboard)
        sim.wait(20)
        return res, sim.transcript(), d


def case_confirmed_two_pages():
    before = datetime.date.today()
    res, tr, d = receive(["--builtin-pages", "2", "--fine"], ["/d"])
    after = datetime.date.today()
    assert res.returncode == 0, res
    path = only_fax_file(d.name)
    assert path.name in day_names(before, after), path.name
    fax = read_fax(path)
    fax.check_header()
    assert (fax.width, fax.pages, fax.flags) == (1728, 2, 1), (fax.width, fax.pages, fax.flags)
    assert fax.body == page_body(tr), "body differs from what the modem sent"
    lengths = page_lengths(tr)
    assert len(lengths) == 2 and sum(lengths) == len(fax.body), lengths
    for n, length in enumerate(lengths, 1):
        line = MARK + b" Page %d recieved [%d]\r\n" % (n, length)
        assert line in res.stdout, (line, res.stdout)
    assert MARK + b" Creating Fax file [" + path.name.encode() + b"]\r\n" in res.stdout
    assert MARK + b" Remote confirmed disconnect [+1 555 0100]\r\n" in res.stdout, res.stdout
    assert b"  Quilo host FOSSIL on rfc2217://127.0.0.1:" in res.stdout
    assert any(r.get("on") for r in records(tr, "rts")) or records(tr, "flow"), \
        "hardware handshaking was not asked for"
    check_dc2_pacing(tr)


def check_dc2_pacing(tr):
    """Between a page's end and its go-ahead, at most about one DC2 a millisecond."""
    last_page_t = None
    dc2 = 0
    for r in tr:
        if r.get("ev") == "tx" and r.get("what") == "page":
            last_page_t, dc2 = r["t"], 0
        elif r.get("ev") == "rx" and last_page_t is not None:
            dc2 += bytes.fromhex(r["hex"]).count(0x12)
        elif r.get("ev") == "go_ahead" and last_page_t is not None:
            window_ms = (r["t"] - last_page_t) * 1000
            assert dc2 >= 1, "no DC2 after the page"
            # Generous slack: timestamps are rounded and the machine may be busy.
            assert dc2 <= window_ms * 1.5 + 20, "%d DC2 in %.0f ms" % (dc2, window_ms)
            last_page_t = None


def case_not_confirmed():
    res, tr, d = receive(["--builtin-pages", "1", "--disconnect", "unconfirmed"])
    assert res.returncode == 1, res
    assert MARK + b" Remote did not confirm disconnect\r\n" in res.stdout, res.stdout
    assert read_fax(only_fax_file(d.name)).pages == 1


def case_no_disconnect_report():
    d = temp_dir()
    with start_sim(["--builtin-pages", "1", "--disconnect", "none"]) as sim:
        prog = start_program(quilo("/p:0", "/w:" + d.name + "/"), env={"QUILO_COM1": sim.url})
        _, status, usage = os.wait4(prog.proc.pid, 0)
        prog.proc.returncode = os.waitstatus_to_exitcode(status)
        res = prog.wait(10)
        sim.wait(20)
        tr = sim.transcript()
    assert res.returncode == 1, res
    assert MARK + b" Remote did not confirm disconnect\r\n" in res.stdout, res.stdout
    # The carrier dropped, then about 4 s of silence ended the wait.
    off = [r["t"] for r in records(tr, "carrier") if not r["on"]]
    end = [r["t"] for r in records(tr, "end")]
    assert off and end, tr[-3:]
    silence = end[0] - off[0]
    assert 3.5 <= silence <= 12, "disconnect wait lasted %.2f s" % silence
    cpu = usage.ru_utime + usage.ru_stime
    assert cpu < 1.0, "quilo used %.2f s of CPU for a call with a 4 s silent wait" % cpu


def case_carrier_lost_before_report():
    res, tr, d = receive(["--drop-before-report"])
    assert res.returncode == 0, res
    assert b"! Carrier lost\r\n" in res.stdout, res.stdout
    fax = read_fax(only_fax_file(d.name))
    fax.check_header()
    assert len(fax.data) == 16 and (fax.width, fax.pages, fax.flags) == (0, 0, 0), fax.data


def case_no_carrier():
    res, tr, d = receive(["--no-carrier"])
    assert res.returncode == 0, res
    lines = [l for l in res.stdout.split(b"\r\n") if l.startswith(b"! Carrier lost ")]
    assert len(lines) == 1, res.stdout
    port_status, modem = lines[0].split()[3:5]
    assert port_status == b"0" and int(modem) & 0x80 == 0, lines[0]
    assert fax_files(d.name) == [], fax_files(d.name)


def case_esc_mid_page():
    d = temp_dir()
    with start_sim(["--builtin-pages", "1", "--rate", "1800"]) as sim:
        prog = start_program(quilo("/p:0", "/w:" + d.name + "/"), env={"QUILO_COM1": sim.url},
                             keyboard=True)
        assert prog.wait_output(MARK + b" Page 1 [", timeout=20), prog.stdout
        prog.type(b"\x1b")
        res = prog.wait(20)
        sim.wait(20)
        tr = sim.transcript()
    assert res.returncode == 2, res
    assert b"\r\n! Manual abort of fax transfer\r\n" in res.stdout, res.stdout
    assert b"DISCONNECT" not in res.stdout
    assert any(not r["on"] for r in records(tr, "dtr")), "DTR was not lowered"
    fax = read_fax(only_fax_file(d.name))
    assert fax.pages == 0 and len(fax.body) > 0, (fax.pages, len(fax.body))
    assert page_body(tr).startswith(fax.body), "kept data is not what the modem sent"


def case_key_other_than_esc_does_not_stop():
    d = temp_dir()
    with start_sim(["--builtin-pages", "1", "--rate", "20000"]) as sim:
        prog = start_program(quilo("/p:0", "/w:" + d.name + "/"), env={"QUILO_COM1": sim.url},
                             keyboard=True)
        assert prog.wait_output(MARK + b" Page 1 [", timeout=20), prog.stdout
        prog.type(b"\x1b[A")  # cursor up: an escape sequence, not ESC
        prog.type(b"q")
        res = prog.wait(30)
        sim.wait(20)
    assert res.returncode == 0, res
    assert read_fax(only_fax_file(d.name)).pages == 1


def case_no_page_data():
    # An empty page: the carrier drops a second after the report, with nothing between.
    res, tr, d = receive(["--raw-page", os.devnull, "--dc2-wait-ms", "1000"])
    assert res.returncode == 0, res
    assert MARK + b" Remote confirmed disconnect" in res.stdout, res.stdout
    assert fax_files(d.name) == [], "a fax file without page data was left behind"


def case_open_failures():
    d = temp_dir()
    with start_sim(["--builtin-pages", "1"]) as sim:
        res = run_program(quilo("/p:0", "/b:57600", "/w:" + d.name + "/"),
                          env={"QUILO_COM1": sim.url}, timeout=20)
    assert res.returncode == 0, res
    assert b"! Failed to open port, status: 8903\r\n  (Bad baud rate for this device)\r\n" \
        in res.stdout, res.stdout
    res = run_program(quilo("/p:1", "/d", "/w:" + d.name + "/"),
                      env={"QUILO_COM2": os.path.join(d.name, "no-such-tty")}, timeout=20)
    assert res.returncode == 0, res
    assert b"! Failed to open port, status: 2950\r\n  (No FOSSIL found)\r\n" in res.stdout, \
        res.stdout
    assert b"no-such-tty" in res.stdout, "the host's reason is missing"
    assert fax_files(d.name) == []


def case_full_disk():
    """RLIMIT_FSIZE stands in for a full disk: writes past it fail with EFBIG (quilo itself
    ignores SIGXFSZ, so the limit ends the run with 101, not with the signal)."""
    limit = 20000
    d = temp_dir()
    with start_sim(["--builtin-pages", "2"]) as sim:
        wrapper = [sys.executable, "-c",
                   "import os, resource, signal, sys\n"
                   "signal.signal(signal.SIGXFSZ, signal.SIG_DFL)\n"
                   "resource.setrlimit(resource.RLIMIT_FSIZE, (%d, %d))\n"
                   "os.execv(sys.argv[1], sys.argv[1:])\n" % (limit, limit)]
        res = run_program(wrapper + [str(a) for a in quilo("/p:0", "/w:" + d.name + "/")],
                          env={"QUILO_COM1": sim.url}, timeout=30)
        sim.wait(20)
        tr = sim.transcript()
    assert res.returncode == 101, res
    assert b"101" in res.stdout + res.stderr, res
    fax = read_fax(only_fax_file(d.name))
    fax.check_header()
    assert len(fax.data) == limit, len(fax.data)
    assert page_body(tr).startswith(fax.body), "data as far as written differs"


def case_broken_stdout():
    r, w = os.pipe()
    os.close(r)
    proc = subprocess.Popen([str(bin_dir() / "quilo")], stdout=w, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, start_new_session=True)
    os.close(w)
    _, err = proc.communicate(timeout=20)
    assert proc.returncode == 160, (proc.returncode, err)
    assert b"160" in err, err


def case_nonblocking_stdout():
    """Standard output left non-blocking by another program: a full pipe is waited out, it is
    no write error."""
    d = temp_dir()
    r, w = os.pipe()
    fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, 4096)
    fcntl.fcntl(w, fcntl.F_SETFL, fcntl.fcntl(w, fcntl.F_GETFL) | os.O_NONBLOCK)
    # Each short line before the report gives a detail line: far more than the pipe holds.
    with start_sim(["--builtin-pages", "1"] + ["--junk", "x"] * 300) as sim:
        env = dict(os.environ, QUILO_COM1=sim.url)
        proc = subprocess.Popen([str(a) for a in quilo("/p:0", "/d", "/w:" + d.name + "/")],
                                stdout=w, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                env=env, start_new_session=True)
        os.close(w)
        try:
            time.sleep(1.5)  # nobody reads: the pipe fills up and stays full
            out = bytearray()
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                ready, _, _ = select.select([r], [], [], 1)
                if ready:
                    chunk = os.read(r, 65536)
                    if not chunk:
                        break
                    out += chunk
            returncode = proc.wait(10)
        finally:
            if proc.poll() is None:
                proc.kill()
            os.close(r)
        sim.wait(20)
    assert returncode == 0, (returncode, bytes(out[-300:]))
    assert out.count(b"- Waiting for CONNECT message\r\n") > 200, len(out)
    assert MARK + b" Remote confirmed disconnect" in out, bytes(out[-300:])
    assert read_fax(only_fax_file(d.name)).pages == 1


def case_all_names_taken():
    d = temp_dir()
    today = datetime.date.today()
    for day in (today, today + datetime.timedelta(days=1)):
        base = "%02d%s%02d." % (day.year % 100, day.strftime("%b"), day.day)
        for n in range(1000):
            open(os.path.join(d.name, base + "%03d" % n), "wb").close()
    with start_sim(["--builtin-pages", "1"]) as sim:
        res = run_program(quilo("/p:0", "/w:" + d.name + "/"), env={"QUILO_COM1": sim.url},
                          timeout=20)
    assert res.returncode == 0, res
    assert b"! No free fax file name: " in res.stdout, res.stdout
    assert len(os.listdir(d.name)) == 2000


def case_pty_line():
    """A tty line: the pty has no disconnect report, so the call is not confirmed."""
    d = temp_dir()
    with start_sim(["--pty", "--builtin-pages", "1"]) as sim:
        res = run_program(quilo("/p:2", "/w:" + d.name + "/"), env={"QUILO_COM3": sim.pty},
                          timeout=40)
        sim.wait(20)
        tr = sim.transcript()
    assert res.returncode == 1, res
    fax = read_fax(only_fax_file(d.name))
    assert fax.pages == 1 and fax.body == page_body(tr), (fax.pages, len(fax.body))


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in CASES:
        sys.exit("usage: quilo_receive.py " + "|".join(sorted(CASES)))
    CASES[sys.argv[1]]()
    print("ok", sys.argv[1])
