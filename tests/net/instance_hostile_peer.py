"""Hostile peers of the instance server, over raw sockets.

usage: instance_hostile_peer.py PORT CASE
Cases:
  before-logon-1003, before-logon-1004, before-logon-reply: the message (a reply to a request
    the server never made, for the last) right after connecting; the server must close the
    connection and send nothing.
  key-then-1004: a key request (answered), then 1004 without a logon: closed, nothing more sent.
  bad-logon-short, bad-logon-garbage, bad-logon-nokey: logon records that cannot be right; the
    server must answer "Invalid Logon." and close.
Prints what it received and exits 0 when the server behaved, 1 otherwise.
"""
import socket
import sys


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    return s


def read_all_until_close(s):
    """Everything the server sends until it closes the connection (or 10 s pass)."""
    data = b""
    while True:
        try:
            chunk = s.recv(4096)
        except socket.timeout:
            return data, False
        if not chunk:
            return data, True
        data += chunk


def read_line(s):
    data = b""
    while not data.endswith(b"\r\n"):
        chunk = s.recv(1)
        if not chunk:
            break
        data += chunk
    return data


def main():
    port = int(sys.argv[1])
    case = sys.argv[2]
    s = connect(port)
    if case == "before-logon-1003":
        s.sendall(b"3=1003 76=2 6=C1\r\n")
        expected_reply = b""
    elif case == "before-logon-reply":
        s.sendall(b"3=1006 75=1 6=S1\r\n")
        expected_reply = b""
    elif case == "before-logon-1004":
        s.sendall(b"3=1004\r\n")
        expected_reply = b""
    elif case == "key-then-1004":
        s.sendall(b"3=1001 6=C1\r\n")
        reply = read_line(s)
        if not reply.startswith(b"3=1001 6=C1 7="):
            print("key reply:", reply)
            return 1
        s.sendall(b"3=1004\r\n3=1003 76=1 6=C2\r\n")
        expected_reply = b""
    elif case.startswith("bad-logon"):
        if case != "bad-logon-nokey":
            s.sendall(b"3=1001 6=C1\r\n")
            read_line(s)
        record = {
            "bad-logon-short": b"A" * 100,
            "bad-logon-garbage": b"Z" * 250,
            "bad-logon-nokey": b"Q" * 250,
        }[case]
        s.sendall(b"3=1002 8=" + record + b" 6=C2\r\n")
        expected_reply = b'3=1002 6=C2 9=1 10="Invalid Logon."\r\n'
    else:
        print("unknown case", case)
        return 2
    data, closed = read_all_until_close(s)
    print("received:", data, "closed:", closed)
    return 0 if closed and data == expected_reply else 1


if __name__ == "__main__":
    sys.exit(main())
