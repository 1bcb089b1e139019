"""A session bus of the test's own on a unix socket, for what a real one
rarely does on purpose.

    fake_bus.py SOCKET mute
        accepts every connection and never says a word;
    fake_bus.py SOCKET deaf
        greets each client as a bus would, and answers no call after that;
    fake_bus.py SOCKET limit N ERROR_NAME MESSAGE LOG
        greets each client as a bus would, shows the first N notes (each
        summary a line of LOG) and refuses every later one with the D-Bus
        error ERROR_NAME and MESSAGE, as a notification service that shows
        at most N at once refuses the next.

It speaks just enough of the D-Bus protocol for one client at a time: the
EXTERNAL login, the answer to Hello, and replies to method calls.
"""

import socket
import struct
import sys


def align(data, boundary):
    return data + b"\0" * (-len(data) % boundary)


def string(text):
    raw = text.encode()
    return struct.pack("<I", len(raw)) + raw + b"\0"


def field(code, kind, value):
    """One header field: a (yv) struct whose variant is a string, a
    signature or a uint32."""
    if kind == "u":
        raw = struct.pack("<I", value)
    elif kind == "g":
        raw = bytes([len(value)]) + value.encode() + b"\0"
    else:
        raw = string(value)
    head = bytes([code, 1]) + kind.encode() + b"\0"
    return head, raw, kind


def message(kind, serial, fields, body):
    """A little-endian message of type `kind` (2 reply, 3 error)."""
    array = b""
    for head, raw, value_kind in fields:
        array = align(array, 8) + head
        array = align(array, 1 if value_kind == "g" else 4) + raw
    fixed = struct.pack("<cBBBII", b"l", kind, 1, 1, len(body), serial)
    return align(fixed + struct.pack("<I", len(array)) + array, 8) + body


def read_string(body, offset):
    offset += -offset % 4
    (size,) = struct.unpack_from("<I", body, offset)
    return body[offset + 4:offset + 4 + size].decode(errors="replace"), offset + 5 + size


def note_summary(body):
    """The summary of a Notify call's body (susssasa{sv}i)."""
    _, offset = read_string(body, 0)
    offset += -offset % 4 + 4
    _, offset = read_string(body, offset)
    summary, _ = read_string(body, offset)
    return summary


class Client:
    def __init__(self, conn):
        self.conn = conn
        self.data = b""
        self.serial = 0

    def more(self):
        chunk = self.conn.recv(65536)
        if not chunk:
            raise EOFError
        self.data += chunk

    def line(self):
        while b"\r\n" not in self.data:
            self.more()
        text, self.data = self.data.split(b"\r\n", 1)
        return text.lstrip(b"\0").decode()

    def login(self):
        while True:
            words = self.line().split()
            if words[:1] == ["AUTH"] and len(words) < 3:
                self.conn.sendall(b"DATA\r\n")
            elif words[:1] in (["AUTH"], ["DATA"]):
                self.conn.sendall(b"OK " + b"0" * 32 + b"\r\n")
            elif words[:1] == ["NEGOTIATE_UNIX_FD"]:
                self.conn.sendall(b"AGREE_UNIX_FD\r\n")
            elif words[:1] == ["BEGIN"]:
                return
            else:
                self.conn.sendall(b"ERROR\r\n")

    def call(self):
        """The next message: its serial and body."""
        while len(self.data) < 16:
            self.more()
        body_size, serial, fields_size = struct.unpack_from("<III", self.data, 4)
        total = 16 + fields_size + (-(16 + fields_size) % 8) + body_size
        while len(self.data) < total:
            self.more()
        body = self.data[total - body_size:total]
        self.data = self.data[total:]
        return serial, body

    def reply(self, to, signature, body):
        self.serial += 1
        self.conn.sendall(message(2, self.serial, [field(5, "u", to), field(8, "g", signature)], body))

    def refuse(self, to, name, text):
        self.serial += 1
        self.conn.sendall(message(3, self.serial, [field(4, "s", name), field(5, "u", to),
                                                   field(8, "g", "s")], string(text)))


def serve(server, answer):
    """Greets each client, then has `answer` answer each call, or not."""
    while True:
        conn, _ = server.accept()
        client = Client(conn)
        try:
            client.login()
            hello, _ = client.call()
            client.reply(hello, "s", string(":1.1"))
            while True:
                answer(client, *client.call())
        except (EOFError, ConnectionError):
            conn.close()


def limit(shown_at_most, name, text, log_path):
    shown = 0

    def answer(client, serial, body):
        nonlocal shown
        if shown < shown_at_most:
            shown += 1
            with open(log_path, "a") as log:
                print(note_summary(body), file=log)
            client.reply(serial, "u", struct.pack("<I", shown))
        else:
            client.refuse(serial, name, text)

    return answer


def main():
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(sys.argv[1])
    server.listen(16)
    if sys.argv[2] == "mute":
        kept = []
        while True:
            kept.append(server.accept()[0])
    if sys.argv[2] == "deaf":
        serve(server, lambda client, serial, body: None)
    serve(server, limit(int(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6]))


main()
