"""A small RFC 2217 client for testing quilo-sim's server: Telnet framing, COM-PORT-OPTION
commands, and the server's data and notifications as events in stream order."""

import select
import socket
import struct
import time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, SGA, COM_PORT = 0, 3, 44

SIGNATURE, SET_BAUDRATE, SET_DATASIZE, SET_PARITY, SET_STOPSIZE, SET_CONTROL = 0, 1, 2, 3, 4, 5
NOTIFY_MODEMSTATE, FLOW_SUSPEND, FLOW_RESUME, SET_MODEMSTATE_MASK, PURGE_DATA = 7, 8, 9, 11, 12
DCD, DSR, CTS, DELTA_DCD = 0x80, 0x20, 0x10, 0x08


class Rfc2217Client:
    """Events: ("data", bytes), ("verb", verb, option), ("reply", command, payload bytes),
    with replies' command codes already reduced by 100; ("closed",) when the server closed."""

    def __init__(self, port, host="127.0.0.1", timeout=10):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.events = []
        self._state = "data"
        self._verb = 0
        self._sb = bytearray()
        self.closed = False

    def close(self):
        self.sock.close()

    def send_raw(self, raw):
        self.sock.sendall(raw)

    def send(self, data):
        self.sock.sendall(bytes(data).replace(b"\xff", b"\xff\xff"))

    def verb(self, verb, option):
        self.send_raw(bytes([IAC, verb, option]))

    def command(self, code, payload=b""):
        body = bytes([COM_PORT, code]) + bytes(payload).replace(b"\xff", b"\xff\xff")
        self.send_raw(bytes([IAC, SB]) + body + bytes([IAC, SE]))

    def negotiate(self):
        """What a COM port client does first: options, then 8N1 at 19200, DTR and RTS on."""
        self.verb(WILL, COM_PORT)
        self.verb(WILL, BINARY)
        self.verb(DO, BINARY)
        self.command(SET_BAUDRATE, struct.pack(">I", 19200))
        self.command(SET_DATASIZE, b"\x08")
        self.command(SET_PARITY, b"\x01")
        self.command(SET_STOPSIZE, b"\x01")
        self.command(SET_CONTROL, b"\x08")
        self.command(SET_CONTROL, b"\x0b")

    def _feed(self, raw):
        for b in raw:
            st = self._state
            if st == "data":
                if b == IAC:
                    self._state = "iac"
                else:
                    self._data(b)
            elif st == "iac":
                if b == IAC:
                    self._data(b)
                    self._state = "data"
                elif b in (WILL, WONT, DO, DONT):
                    self._verb = b
                    self._state = "verb"
                elif b == SB:
                    self._sb = bytearray()
                    self._state = "sb"
                else:
                    self._state = "data"
            elif st == "verb":
                self.events.append(("verb", self._verb, b))
                self._state = "data"
            elif st == "sb":
                if b == IAC:
                    self._state = "sb_iac"
                else:
                    self._sb.append(b)
            elif st == "sb_iac":
                if b == SE:
                    sb = bytes(self._sb)
                    if len(sb) >= 2 and sb[0] == COM_PORT and sb[1] >= 100:
                        self.events.append(("reply", sb[1] - 100, sb[2:]))
                    self._state = "data"
                else:
                    self._sb.append(b)
                    self._state = "sb"

    def _data(self, b):
        if self.events and self.events[-1][0] == "data":
            self.events[-1] = ("data", self.events[-1][1] + bytes([b]))
        else:
            self.events.append(("data", bytes([b])))

    def pump(self, timeout):
        """Reads what arrives within timeout seconds (returns early after the first read)."""
        if self.closed:
            return
        ready = select.select([self.sock], [], [], max(0, timeout))[0]
        if not ready:
            return
        raw = self.sock.recv(65536)
        if not raw:
            self.closed = True
            self.events.append(("closed",))
            return
        self._feed(raw)

    def data(self):
        return b"".join(e[1] for e in self.events if e[0] == "data")

    def wait_for(self, predicate, timeout=15):
        """Pumps until predicate(self) holds; AssertionError after timeout seconds."""
        end = time.monotonic() + timeout
        while not predicate(self):
            left = end - time.monotonic()
            if left <= 0 or self.closed:
                if predicate(self):
                    return
                raise AssertionError("timed out; events so far: %r" % self.events[-20:])
            self.pump(min(left, 0.2))

    def modem_states(self):
        return [e[2][0] for e in self.events if e[0] == "reply" and e[1] == NOTIFY_MODEMSTATE]
