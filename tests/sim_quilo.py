"""The receivers against quilo-sim over RFC 2217: quilo's whole call and ESC typed on its
keyboard; quilo2's whole call on an inherited socket.

    sim_quilo.py two_pages | esc | quilo2_two_pages
"""

import sys

from quilo_e2e import (bin_dir, connect_socket, only_fax_file, page_body, read_fax, records, start_program,
                       run_program, start_sim, temp_dir)


def two_pages():
    with temp_dir() as work, start_sim(["--builtin-pages", "2", "--id", "+49 30 1234567"]) as sim:
        r = run_program([bin_dir() / "quilo", "/p:0", "/w:" + work + "/"],
                        env={"QUILO_COM1": sim.url})
        assert r.returncode == 0 and not r.timed_out, r
        assert sim.wait(30) == 0, sim.stderr
        fax = read_fax(only_fax_file(work))
        fax.check_header()
        assert (fax.width, fax.pages, fax.flags) == (1728, 2, 0), (fax.width, fax.pages, fax.flags)
        t = sim.transcript()
        assert fax.body == page_body(t)
        assert b"\xfe Page 2 recieved [" in r.stdout, r.stdout
        assert b"\xfe Remote confirmed disconnect [+49 30 1234567]" in r.stdout, r.stdout
        assert [g["page"] for g in records(t, "go_ahead")] == [0, 1, 2]


def esc():
    # A page at 1800 bytes/s (14400 bit/s) takes over ten seconds: time to press ESC.
    with temp_dir() as work, start_sim(["--builtin-pages", "1", "--rate", "line"]) as sim:
        prog = start_program([bin_dir() / "quilo", "/p:0", "/w:" + work + "/"],
                             env={"QUILO_COM1": sim.url}, keyboard=True)
        assert prog.wait_output(b"\xfe Page 1 [", timeout=30), prog.stdout
        prog.type(b"\x1b")
        r = prog.wait(30)
        assert r.returncode == 2 and not r.timed_out, r
        assert b"! Manual abort of fax transfer" in r.stdout, r.stdout
        sim.wait(30)
        t = sim.transcript()
        assert [d["on"] for d in records(t, "dtr")][-1] is False, records(t, "dtr")
        fax = read_fax(only_fax_file(work))
        assert fax.pages == 0 and fax.body and page_body(t).startswith(fax.body), len(fax.body)


def quilo2_two_pages():
    with temp_dir() as work, start_sim(["--builtin-pages", "2", "--fine"]) as sim:
        sock = connect_socket(sim.port)
        try:
            r = run_program([bin_dir() / "quilo2", str(sock.fileno()), work],
                            pass_fds=[sock.fileno()])
        finally:
            sock.close()  # the mailer's end of the line: closing it ends the call
        assert r.returncode == 0 and not r.timed_out, r
        assert sim.wait(30) == 0, sim.stderr
        fax = read_fax(only_fax_file(work))
        fax.check_header()
        assert (fax.width, fax.pages, fax.flags) == (1728, 2, 1), (fax.width, fax.pages, fax.flags)
        t = sim.transcript()
        assert fax.body == page_body(t)
        rx = b"".join(bytes.fromhex(x["hex"]) for x in records(t, "rx"))
        assert rx.startswith(b"\r\x12"), rx[:8]  # one CR, then DC2
        assert b"Received fax from   : +1 555 0100  (%d bytes)" % (16 + len(fax.body)) in r.stderr


if __name__ == "__main__":
    {"two_pages": two_pages, "esc": esc, "quilo2_two_pages": quilo2_two_pages}[sys.argv[1]]()
    print("ok")
