"""End-to-end tests of quilo2 against quilo-sim: the sim's RFC 2217 socket is handed to quilo2
as an inherited descriptor, as a mailer hands over its open line. One case per run:
    quilo2_e2e.py CASE
"""

import fcntl
import os
import pathlib
import pty
import re
import subprocess
import sys
import termios
import threading

from quilo_e2e import (bin_dir, connect_socket, fax_files, only_fax_file, page_body, read_fax,
                       records, run_program, start_program, start_sim, temp_dir)

MARK = b"\xfe"


def quilo2():
    return bin_dir() / "quilo2"


def receive(sim_args, directory=None, env=None, keyboard=False, cwd=None, timeout=90,
            on_start=None):
    """Runs one call: quilo-sim with sim_args, quilo2 on its socket. Returns (result, transcript)."""
    with start_sim(sim_args) as sim:
        sock = connect_socket(sim.port)
        argv = [quilo2(), str(sock.fileno())] + ([directory] if directory is not None else [])
        prog = start_program(argv, env=env, keyboard=keyboard, pass_fds=[sock.fileno()], cwd=cwd)
        sock.close()
        if on_start:
            on_start(prog)
        res = prog.wait(timeout)
        assert not res.timed_out, res
        sim.wait(30)
        return res, sim.transcript()


def summary_bytes(stderr):
    m = re.search(rb"\xfe Received fax from   : (.*)  \((\d+) bytes\)\n", stderr)
    assert m, stderr
    return m.group(1), int(m.group(2))


def case_two_pages():
    with temp_dir() as d:
        res, t = receive(["--builtin-pages", "2", "--fine", "--coding", "1"], d)
        assert res.returncode == 0, res
        err = res.stderr
        assert err.startswith(b"\nQuilo/2 1.10; ZyXEL Receivefax for mailers\n"), err
        assert MARK + b" Remote phone number : +1 555 0100\n" in err, err
        pages = re.findall(rb"\r\xfe Received page       : +(\d+) \((\d+) bytes\)\n", err)
        assert [p for p, _ in pages] == [b"1", b"2"], err
        path = only_fax_file(d)
        fax = read_fax(path)
        fax.check_header()
        assert (fax.width, fax.pages, fax.fine, fax.two_dimensional) == (1728, 2, True, True)
        assert fax.body == page_body(t)
        assert sum(int(n) for _, n in pages) == len(fax.body)
        sender, length = summary_bytes(err)
        assert sender == b"+1 555 0100" and length == os.path.getsize(path) == len(fax.data)
        # The first byte on the line is the carriage return of the port set-up, then DC2.
        sent = b"".join(bytes.fromhex(r["hex"]) for r in records(t, "rx"))
        assert sent[:2] == b"\r\x12", sent[:10]
        assert [r["page"] for r in records(t, "go_ahead")] == [0, 1, 2]


def case_tty_line():
    # A tty handle (the sim's pty) instead of a socket: no modem lines, carrier off closes it.
    with temp_dir() as d, start_sim(["--pty", "--builtin-pages", "1"]) as sim:
        fd = os.open(sim.pty, os.O_RDWR | os.O_NOCTTY)
        res = run_program([quilo2(), str(fd), d], pass_fds=[fd], timeout=60)
        os.close(fd)
        sim.wait(30)
        assert res.returncode == 0, res
        fax = read_fax(only_fax_file(d))
        assert fax.pages == 1 and fax.body == page_body(sim.transcript())
        assert summary_bytes(res.stderr) == (b"[unknown]", len(fax.data))


def case_disconnect_timeout():
    with temp_dir() as d:
        res, _ = receive(["--builtin-pages", "1", "--disconnect", "none"], d)
        assert res.returncode == 0, res
        assert b"\n! TimeOut waiting for disconnect string\n" in res.stderr, res
        sender, length = summary_bytes(res.stderr)
        assert sender == b"[unknown]"
        assert length == os.path.getsize(only_fax_file(d))


def case_carrier_lost_in_connect_wait():
    with temp_dir() as d:
        res, _ = receive(["--drop-before-report"], d)
        assert res.returncode == 1, res
        assert res.stderr.endswith(b"\n! No CARRIER\a\n"), res
        assert os.path.getsize(only_fax_file(d)) == 0


def case_connect_timeout_still_receives():
    with temp_dir() as d:
        res, t = receive(["--no-report", "--report-delay-ms", "11000", "--builtin-pages", "1"], d)
        assert res.returncode == 0, res
        assert b"\n! TimeOut waiting for connect string\n" in res.stderr, res
        assert MARK + b" Remote phone number : [unknown]\n" in res.stderr, res
        fax = read_fax(only_fax_file(d))
        assert (fax.width, fax.pages) == (0, 1)
        assert fax.body == page_body(t)


def case_esc_user_break():
    with temp_dir() as d:
        def press_esc(prog):
            assert prog.wait_output(b"Receiving page", timeout=30, stream="stderr"), prog.stderr
            prog.type(b"\x1b")

        res, t = receive(["--builtin-pages", "2", "--rate", "1800", "--dc2-wait-ms", "3000"], d,
                         keyboard=True, on_start=press_esc)
        assert res.returncode == 0, res
        assert b"\n\nUSER BREAK!\a\n\nDisconnecting modem, please wait\n\n....." in res.stderr, res
        dtr = [(r["t"], r["on"]) for r in records(t, "dtr")]
        assert [on for _, on in dtr] == [False, True], dtr
        gap = dtr[1][0] - dtr[0][0]
        assert 2.4 <= gap <= 6.0, dtr
        fax = read_fax(only_fax_file(d))
        assert fax.pages == 0 and len(fax.body) > 0
        # The sender comes from the connect report's id, which holds no "P".
        assert summary_bytes(res.stderr)[0] == b"unknown"


def case_faxpath_against_path_argument():
    with temp_dir() as a, temp_dir() as b, temp_dir() as here:
        res, _ = receive(["--builtin-pages", "1"], b, env={"FAXPATH": a})
        assert res.returncode == 0, res
        assert fax_files(a) == [] and len(fax_files(b)) == 1
        res, _ = receive(["--builtin-pages", "1"], None, env={"FAXPATH": a + "/"})
        assert res.returncode == 0, res
        assert len(fax_files(a)) == 1
        # An empty argument replaces FAXPATH too: the current directory.
        res, _ = receive(["--builtin-pages", "1"], "", env={"FAXPATH": a}, cwd=here)
        assert res.returncode == 0, res
        assert len(fax_files(a)) == 1 and len(fax_files(here)) == 1
        assert read_fax(only_fax_file(here)).pages == 1


def case_missing_directory():
    with temp_dir() as d:
        missing = os.path.join(d, "no", "such")
        res, t = receive([], missing + "\\", cwd=d)
        assert res.returncode == 1, res
        assert res.stderr.endswith(b"\n! '" + missing.encode() + b"' is not a valid path\a\n"), res
        assert list(pathlib.Path(d).iterdir()) == []
        sent = b"".join(bytes.fromhex(r["hex"]) for r in records(t, "rx"))
        assert sent == b"\r", sent  # no DC2: the reception never started


def case_first_free_name():
    with temp_dir() as d:
        res, _ = receive(["--builtin-pages", "1"], d)
        first = only_fax_file(d)
        assert first.name.endswith(".000"), first
        stem = first.name[:-3]
        (pathlib.Path(d) / (stem + "002")).write_bytes(b"keep")
        res, _ = receive(["--builtin-pages", "1"], d)
        assert res.returncode == 0, res
        res, _ = receive(["--builtin-pages", "1"], d)
        assert res.returncode == 0, res
        names = [p.name[-3:] for p in fax_files(d)]
        assert names == ["000", "001", "002", "003"], names
        assert (pathlib.Path(d) / (stem + "002")).read_bytes() == b"keep"


def case_two_instances_at_once():
    with temp_dir() as d:
        results = [None, None]

        def one(i):
            results[i] = receive(["--builtin-pages", "1"], d)

        threads = [threading.Thread(target=one, args=(i,)) for i in range(2)]
        for th in threads:
            th.start()
        for th in threads:
            th.join(120)
        for r in results:
            assert r is not None and r[0].returncode == 0, r
        files = fax_files(d)
        assert [p.name[-3:] for p in files] == ["000", "001"], files
        bodies = sorted(read_fax(p).body for p in files)
        assert bodies == sorted(page_body(r[1]) for r in results)


def case_startup_errors():
    with temp_dir() as d:
        cases = [
            ([], b"\nUsage:  QUILO2 <p> <path>\n\n"
                 b"        <p>     Hot COM-handle to use, do NOT use 1 for COM1:\n"
                 b"        <path>  Receive fax directory; path=<dos path>\n"
                 b"        Example: QUILO2 5 C:\\FAX\\IN\n\n"),
            (["256"], b"\n! Not a valid COMM-handle: 256\a\n"),
            (["-3"], b"\n! Not a valid COMM-handle: -3\a\n"),
            (["abc"], b"\n! No CARRIER on handle: 0\a\n"),      # standard input, /dev/null
            ([" 12x"], b"\n! No CARRIER on handle: 12\a\n"),    # no descriptor 12
        ]
        banner = b"\nQuilo/2 1.10; ZyXEL Receivefax for mailers\n"
        for args, tail in cases:
            res = run_program([quilo2()] + args + ([d] if args else []), cwd=d, timeout=20)
            assert res.returncode == 1, (args, res)
            assert res.stderr == banner + tail, (args, res)
            assert res.stdout == b""
        assert list(pathlib.Path(d).iterdir()) == []

        # Handle 0 on an interactive shell is the operator's terminal, not a modem line.
        master, slave = pty.openpty()

        def own_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        proc = subprocess.Popen([str(quilo2()), "0", d], stdin=slave, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=own_terminal, cwd=d)
        os.close(slave)
        try:
            _, err = proc.communicate(timeout=20)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait(5)
            os.close(master)
        assert proc.returncode == 1 and err == banner + b"\n! No CARRIER on handle: 0\a\n", err
        assert list(pathlib.Path(d).iterdir()) == []


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    CASES[sys.argv[1]]()
