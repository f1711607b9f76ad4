"""End-to-end harness: run the real binaries against quilo-sim, every wait bounded.

    sim = start_sim(["--builtin-pages", "2"])          # RFC 2217 on 127.0.0.1, ephemeral port
    res = run_program([bin_dir() / "quilo", "/p:0", "/w:" + d + "/"],
                      env={"QUILO_COM1": sim.url})
    sim.wait()                                           # the call ends when quilo closes the line
    fax = read_fax(only_fax_file(d))
    assert fax.body == page_body(sim.transcript())

quilo2 inherits a connected socket:
    sock = connect_socket(sim.port)
    run_program([bin_dir() / "quilo2", str(sock.fileno()), d], pass_fds=[sock.fileno()])
    sock.close()

A keyboard: start_program(argv, keyboard=True) makes a fresh pseudo-terminal the program's
controlling terminal; prog.type(b"\\x1b") types ESC into it; prog.wait_output(b"Page") waits for
text on its standard output. Without keyboard=True the program runs in a new session with no
controlling terminal (so no keyboard).
"""

import fcntl
import json
import os
import pathlib
import pty
import select
import signal
import socket
import struct
import subprocess
import tempfile
import termios
import threading
import time

__all__ = [
    "bin_dir", "start_sim", "Sim", "start_program", "run_program", "Program", "Result",
    "connect_socket", "read_fax", "FaxFile", "fax_files", "only_fax_file", "page_body",
    "sent_after_report", "records", "temp_dir", "DC2",
]

DC2 = 0x12
DEFAULT_TIMEOUT = 60


def bin_dir():
    """The directory of the built programs (QUILO_BIN_DIR)."""
    d = os.environ.get("QUILO_BIN_DIR")
    if not d:
        raise RuntimeError("QUILO_BIN_DIR is not set")
    return pathlib.Path(d)


def temp_dir():
    """A fresh directory, removed when the returned object is cleaned up (use .name)."""
    return tempfile.TemporaryDirectory(prefix="quilo-e2e-")


class Sim:
    """A running quilo-sim. .port / .url (RFC 2217) or .pty (path); .transcript() the records."""

    def __init__(self, proc, transcript_path, tmp):
        self.proc = proc
        self.transcript_path = transcript_path
        self._tmp = tmp
        self.port = None
        self.pty = None
        self.stderr = b""

    @property
    def url(self):
        return "rfc2217://127.0.0.1:%d" % self.port

    def transcript(self):
        """The transcript records so far, as dicts (a partial last line is left out)."""
        out = []
        try:
            with open(self.transcript_path, "rb") as f:
                for line in f:
                    if line.endswith(b"\n"):
                        out.append(json.loads(line))
        except FileNotFoundError:
            pass
        return out

    def wait(self, timeout=DEFAULT_TIMEOUT):
        """Waits for quilo-sim to exit; returns its exit code. Kills it and raises on time-out."""
        try:
            _, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.stop()
            raise AssertionError("quilo-sim did not end within %ss: %r" % (timeout, self.stderr))
        self.stderr += err or b""
        return self.proc.returncode

    def stop(self):
        """Ends quilo-sim if it still runs; safe to call twice."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=5)
        try:
            _, err = self.proc.communicate(timeout=5)
            self.stderr += err or b""
        except (ValueError, subprocess.TimeoutExpired):
            pass
        return self.proc.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        self._tmp.cleanup()


def start_sim(args=(), timeout=DEFAULT_TIMEOUT, transcript=None):
    """Starts quilo-sim with args (RFC 2217 on 127.0.0.1:0 unless args name a transport) and a
    transcript file; returns once its PORT/PTY line arrived. The run is bounded by --timeout."""
    args = [str(a) for a in args]
    tmp = tempfile.TemporaryDirectory(prefix="quilo-sim-")
    transcript = transcript or os.path.join(tmp.name, "transcript.jsonl")
    argv = [str(bin_dir() / "quilo-sim")] + args
    if "--listen" not in args and "--pty" not in args:
        argv += ["--listen", "127.0.0.1:0"]
    if "--timeout" not in args:
        argv += ["--timeout", str(int(timeout))]
    argv += ["--transcript", transcript]
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True)
    sim = Sim(proc, transcript, tmp)
    line = _read_line(proc.stdout, 10)
    if line is None:
        sim.stop()
        tmp.cleanup()
        raise AssertionError("quilo-sim printed no PORT/PTY line: %r" % sim.stderr)
    word, _, value = line.decode().strip().partition(" ")
    if word == "PORT":
        sim.port = int(value)
    elif word == "PTY":
        sim.pty = value
    else:
        sim.stop()
        tmp.cleanup()
        raise AssertionError("unexpected first line from quilo-sim: %r" % line)
    return sim


def _read_line(stream, timeout):
    fd = stream.fileno()
    buf = b""
    end = time.monotonic() + timeout
    while not buf.endswith(b"\n"):
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return None
        chunk = os.read(fd, 1)
        if not chunk:
            return None
        buf += chunk
    return buf


class Result:
    """What a finished program left: returncode, stdout and stderr bytes, timed_out."""

    def __init__(self, returncode, stdout, stderr, timed_out):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.timed_out = timed_out

    def __repr__(self):
        return "Result(rc=%r, timed_out=%r, stdout=%r, stderr=%r)" % (
            self.returncode, self.timed_out, self.stdout, self.stderr)


class Program:
    """A running program with its output collected in the background."""

    def __init__(self, proc, master_fd):
        self.proc = proc
        self.master_fd = master_fd
        self._out = bytearray()
        self._err = bytearray()
        self._cond = threading.Condition()
        self._threads = [threading.Thread(target=self._pump, args=(proc.stdout, self._out)),
                         threading.Thread(target=self._pump, args=(proc.stderr, self._err))]
        for t in self._threads:
            t.daemon = True
            t.start()

    def _pump(self, stream, sink):
        fd = stream.fileno()
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
            with self._cond:
                if not chunk:
                    self._cond.notify_all()
                    return
                sink.extend(chunk)
                self._cond.notify_all()

    @property
    def stdout(self):
        with self._cond:
            return bytes(self._out)

    @property
    def stderr(self):
        with self._cond:
            return bytes(self._err)

    def type(self, data):
        """Types bytes on the program's keyboard (its controlling terminal)."""
        if self.master_fd is None:
            raise RuntimeError("the program was started without a keyboard")
        os.write(self.master_fd, data)

    def wait_output(self, needle, timeout=DEFAULT_TIMEOUT, stream="stdout"):
        """Waits until needle (bytes) appears on stdout (or stderr); False on time-out or exit."""
        sink = self._out if stream == "stdout" else self._err
        end = time.monotonic() + timeout
        with self._cond:
            while needle not in sink:
                left = end - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and
                                 not any(t.is_alive() for t in self._threads)):
                    return needle in sink
                self._cond.wait(min(left, 0.1))
            return True

    def wait(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the program to end (killing it after timeout) and returns a Result."""
        timed_out = False
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            timed_out = True
            self.kill()
        for t in self._threads:
            t.join(timeout=5)
        if self.master_fd is not None:
            os.close(self.master_fd)
            self.master_fd = None
        return Result(self.proc.returncode, self.stdout, self.stderr, timed_out)

    def kill(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait(timeout=5)


def start_program(argv, env=None, keyboard=False, stdin=None, pass_fds=(), cwd=None):
    """Starts argv in a new session. env entries are added to the current environment.
    keyboard=True: a new pseudo-terminal becomes its controlling terminal (and not its stdio).
    stdin: bytes fed on standard input (default: /dev/null)."""
    argv = [str(a) for a in argv]
    full_env = dict(os.environ)
    full_env.update({k: str(v) for k, v in (env or {}).items()})
    master_fd = slave_fd = None
    if keyboard:
        master_fd, slave_fd = pty.openpty()

    def child_setup():
        os.setsid()
        if slave_fd is not None:
            fcntl.ioctl(slave_fd, termios.TIOCSCTTY, 0)

    proc = subprocess.Popen(
        argv, env=full_env, cwd=cwd,
        stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        pass_fds=tuple(pass_fds) + ((slave_fd,) if slave_fd is not None else ()),
        preexec_fn=child_setup)
    if slave_fd is not None:
        os.close(slave_fd)
    if stdin is not None:
        try:
            proc.stdin.write(stdin)
        except BrokenPipeError:
            pass
        proc.stdin.close()
    return Program(proc, master_fd)


def run_program(argv, env=None, keyboard=False, stdin=None, timeout=DEFAULT_TIMEOUT,
                pass_fds=(), cwd=None):
    """start_program, then wait: returns a Result (returncode, stdout, stderr, timed_out)."""
    return start_program(argv, env, keyboard, stdin, pass_fds, cwd).wait(timeout)


def connect_socket(port, host="127.0.0.1", timeout=10):
    """A connected, inheritable stream socket to quilo-sim, for quilo2's COM handle."""
    s = socket.create_connection((host, port), timeout=timeout)
    s.settimeout(None)
    s.set_inheritable(True)
    return s


class FaxFile:
    """A fax file taken apart: signature, width, pages, flags, body."""

    def __init__(self, data):
        if len(data) < 16:
            raise AssertionError("fax file shorter than its 16-byte header: %d bytes" % len(data))
        self.data = data
        self.signature = data[0:6]
        self.constant_90, self.constant_2, self.width, self.pages, self.flags = struct.unpack(
            "<5H", data[6:16])
        self.body = data[16:]

    @property
    def fine(self):
        return bool(self.flags & 1)

    @property
    def two_dimensional(self):
        return bool(self.flags & 2)

    def check_header(self):
        """Asserts the fixed part of the header."""
        assert self.signature == b"ZyXEL\0", self.signature
        assert (self.constant_90, self.constant_2) == (90, 2), (self.constant_90,
                                                               self.constant_2)


def read_fax(path):
    with open(path, "rb") as f:
        return FaxFile(f.read())


def fax_files(directory):
    """The fax files (names like 93Jan05.000 or 104Feb29.001) in a directory, sorted."""
    import re
    pat = re.compile(r"^\d{2,3}[A-Z][a-z]{2}\d{2}\.\d{3}$")
    return sorted(p for p in pathlib.Path(directory).iterdir() if pat.match(p.name))


def only_fax_file(directory):
    files = fax_files(directory)
    assert len(files) == 1, "expected one fax file in %s, found %s" % (directory, files)
    return files[0]


def records(transcript, ev):
    return [r for r in transcript if r.get("ev") == ev]


def page_body(transcript):
    """The bytes a receiver should store as the body: page data and bytes after the last page."""
    return b"".join(bytes.fromhex(r["hex"]) for r in transcript
                    if r.get("ev") == "tx" and r.get("what") in ("page", "after_last"))


def sent_after_report(transcript):
    """Every byte the modem sent after the connect report line, the disconnect report included."""
    out = b""
    seen = False
    for r in transcript:
        if r.get("ev") != "tx":
            continue
        if seen:
            out += bytes.fromhex(r["hex"])
        elif r.get("what") == "report":
            seen = True
    return out
