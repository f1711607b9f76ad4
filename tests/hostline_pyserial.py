#!/usr/bin/python3
"""Our RFC 2217 client (through hostline_probe) against pyserial's RFC 2217 server.

pyserial's serial.rfc2217.PortManager runs around a fake serial port whose settings and modem
lines the test reads and sets. One case per run: negotiate, bytes, carrier, controls.
"""

import os
import select
import socket
import subprocess
import sys
import threading
import time

try:
    import serial.rfc2217 as rfc2217
except ImportError:
    sys.exit("python3-serial (pyserial) is needed: apt-get install python3-serial")

ALL_BYTES = bytes(range(256))


class FakePort:
    """The attributes PortManager reads and writes, as a plain record."""

    def __init__(self):
        self.baudrate = 9600
        self.bytesize = 7
        self.parity = "E"
        self.stopbits = 2
        self.xonxoff = False
        self.rtscts = False
        self.dtr = True
        self.rts = True
        self.break_condition = False
        self.cts = True
        self.dsr = True
        self.ri = False
        self.cd = True
        self.purged_input = 0
        self.purged_output = 0

    def reset_input_buffer(self):
        self.purged_input += 1

    def reset_output_buffer(self):
        self.purged_output += 1


class Server(threading.Thread):
    """Accepts one client and runs PortManager on it; received data collects in self.received."""

    def __init__(self):
        super().__init__(daemon=True)
        self.port = FakePort()
        self.lock = threading.Lock()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.address = "rfc2217://127.0.0.1:%d" % self.listener.getsockname()[1]
        self.received = bytearray()
        self.manager = None
        self.conn = None
        self.done = False

    def write(self, data):  # the connection object PortManager answers through
        self.conn.sendall(data)

    def run(self):
        self.listener.settimeout(10)
        self.conn, _ = self.listener.accept()
        with self.lock:
            self.manager = rfc2217.PortManager(self.port, self)
        while not self.done:
            ready, _, _ = select.select([self.conn], [], [], 0.02)
            with self.lock:
                if ready:
                    data = self.conn.recv(65536)
                    if not data:
                        return
                    for byte in self.manager.filter(data):
                        self.received += byte
                self.manager.check_modem_lines()

    def send_data(self, data):
        with self.lock:
            self.conn.sendall(b"".join(self.manager.escape(data)))

    def option_active(self, name):
        with self.lock:
            return any(o.name == name and o.active for o in self.manager._telnet_options)


class Probe:
    def __init__(self):
        binary = os.path.join(os.environ["QUILO_BIN_DIR"], "hostline_probe")
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.pending = b""

    def ask(self, command, timeout=10.0):
        self.proc.stdin.write(command.encode() + b"\n")
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no answer to %r within %.0f s" % (command, timeout))
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    raise AssertionError("probe ended while answering %r" % command)
                self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode()

    def close(self):
        try:
            self.proc.stdin.write(b"quit\n")
            self.proc.wait(timeout=10)
        except (BrokenPipeError, subprocess.TimeoutExpired):
            self.proc.kill()


def expect(what, got, wanted):
    if got != wanted:
        raise AssertionError("%s: got %r, wanted %r" % (what, got, wanted))


def eventually(what, condition, timeout=5.0):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("%s did not happen within %.0f s" % (what, timeout))
        time.sleep(0.01)


def case_negotiate(server, probe):
    expect("open", probe.ask("open " + server.address), "ok b0")
    expect("client agreed to RFC 2217", server.manager._client_is_rfc2217, True)
    expect("modem state mask", server.manager.modemstate_mask, 0xFF)
    for name in ("we-BINARY", "they-BINARY", "we-RFC2217"):
        expect(name + " active", server.option_active(name), True)
    for name in ("ECHO", "we-SGA"):
        expect(name + " refused", server.option_active(name), False)


def case_bytes(server, probe):
    expect("open", probe.ask("open " + server.address), "ok b0")
    server.send_data(ALL_BYTES * 4)
    expect("server to client", probe.ask("read 1024 5000"), "data " + (ALL_BYTES * 4).hex())
    expect("client to server", probe.ask("write " + (ALL_BYTES * 4).hex()), "ok 1024")
    eventually("all bytes at the server", lambda: len(server.received) >= 1024)
    expect("bytes at the server", bytes(server.received), ALL_BYTES * 4)


def case_carrier(server, probe):
    expect("open", probe.ask("open " + server.address), "ok b0")
    server.port.cd = False
    expect("carrier off", probe.ask("carrier 0 5000"), "status 30")
    server.port.cd = True
    expect("carrier on", probe.ask("carrier 1 5000"), "status b0")

    # Page data, the drop, then the modem's text: in that order, whatever arrives together.
    with server.lock:
        server.conn.sendall(b"".join(server.manager.escape(b"PAGE")))
        server.port.cd = False
        server.manager.check_modem_lines()
        server.conn.sendall(b"".join(server.manager.escape(b"NO CARRIER\r\n")))
    expect("woken", probe.ask("wait 5000"), "readable")
    time.sleep(0.3)  # let everything reach the client
    expect("carrier before the data is read", probe.ask("status"), "status b0")
    expect("data before the drop", probe.ask("read 4 5000"), "data " + b"PAGE".hex())
    expect("carrier after the data", probe.ask("status"), "status 30")
    expect("text after the drop", probe.ask("read 12 5000"), "data " + b"NO CARRIER\r\n".hex())


def case_controls(server, probe):
    port = server.port
    expect("open", probe.ask("open " + server.address), "ok b0")
    expect("dtr off", probe.ask("dtr 0"), "ok")
    eventually("DTR off at the port", lambda: port.dtr is False)
    expect("dtr on", probe.ask("dtr 1"), "ok")
    eventually("DTR on at the port", lambda: port.dtr is True)
    expect("rts/cts on", probe.ask("rtscts 1"), "ok")
    eventually("RTS/CTS at the port", lambda: port.rtscts is True)
    expect("rts/cts off", probe.ask("rtscts 0"), "ok")
    eventually("no flow control at the port", lambda: port.rtscts is False)
    expect("speed", probe.ask("speed 19200"), "ok")
    eventually("19200 8N1 at the port",
               lambda: (port.baudrate, port.bytesize, port.parity, port.stopbits) == (19200, 8, "N", 1))

    port.xonxoff = True
    expect("xon/xoff off", probe.ask("xonxoff_off"), "ok")
    expect("answer taken", probe.ask("wait 300"), "timeout")
    eventually("XON/XOFF off at the port", lambda: port.xonxoff is False)

    expect("flush input", probe.ask("flush_in"), "ok")
    expect("flush output", probe.ask("flush_out"), "ok")
    eventually("purges at the port", lambda: (port.purged_input, port.purged_output) == (1, 1))
    server.manager._remote_suspend_flow = True
    expect("resume", probe.ask("resume"), "ok")
    eventually("transmitter resumed", lambda: server.manager._remote_suspend_flow is False)


CASES = {
    "negotiate": case_negotiate,
    "bytes": case_bytes,
    "carrier": case_carrier,
    "controls": case_controls,
}


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in CASES:
        sys.exit("usage: hostline_pyserial.py " + "|".join(CASES))
    server = Server()
    server.start()
    probe = Probe()
    try:
        CASES[sys.argv[1]](server, probe)
    finally:
        probe.close()
        server.done = True
    print("ok")


if __name__ == "__main__":
    main()
