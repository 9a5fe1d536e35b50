# A faulty server on 127.0.0.1 for the failure tests of the mail and FTP clients. Arguments: the
# mode and a folder, where the file "connections" holds the number of connections accepted so
# far. Prints the port it listens on once it accepts connections, then runs until its standard
# input closes.
#
# Modes:
#   smtp-refuse  greets every connection with 554 and closes it;
#   smtp-stall   greets every connection and then answers nothing;
#   smtp-drop    takes the envelope, answers DATA with 354, reads part of the message and closes
#                the connection without an answer;
#   ftp-drop     logs anyone in (the user "ledger" after an ACCT, whose text it writes to the
#                file "account") and, on RETR, announces 100000 bytes, sends 3000 of them and closes
#                both connections; on STOR it reads 3000 bytes and closes both;
#   close        closes every connection at once, before a word (for any protocol).
import os
import socket
import sys
import threading

mode, folder = sys.argv[1], sys.argv[2]
count = 0
lock = threading.Lock()


def counted():
    global count
    with lock:
        count += 1
        temporary = os.path.join(folder, ".connections")
        with open(temporary, "w") as out:
            out.write(str(count))
        os.rename(temporary, os.path.join(folder, "connections"))


def lines(conn):
    buffer = b""
    while True:
        while b"\n" not in buffer:
            chunk = conn.recv(4096)
            if not chunk:
                return
            buffer += chunk
        line, buffer = buffer.split(b"\n", 1)
        yield line.rstrip(b"\r").decode("latin-1")


def smtp(conn):
    if mode == "smtp-refuse":
        conn.sendall(b"554 5.3.2 Service closed for the test\r\n")
        return
    conn.sendall(b"220 127.0.0.1 ESMTP\r\n")
    if mode == "smtp-stall":
        while conn.recv(4096):
            pass
        return
    for line in lines(conn):
        verb = line.split(" ", 1)[0].upper()
        if verb in ("EHLO", "HELO"):
            conn.sendall(b"250 127.0.0.1\r\n")
        elif verb in ("MAIL", "RCPT", "RSET", "NOOP"):
            conn.sendall(b"250 OK\r\n")
        elif verb == "DATA":
            conn.sendall(b"354 End data with <CR><LF>.<CR><LF>\r\n")
            conn.recv(16)
            return
        elif verb == "QUIT":
            conn.sendall(b"221 Bye\r\n")
            return
        else:
            conn.sendall(b"502 Not implemented\r\n")


def ftp(conn):
    conn.sendall(b"220 Test FTP\r\n")
    data = None
    user = ""
    for line in lines(conn):
        verb = line.split(" ", 1)[0].upper()
        argument = line[len(verb) + 1:]
        if verb == "USER":
            user = argument
            conn.sendall(b"331 Password please\r\n")
        elif verb == "PASS":
            conn.sendall(b"332 Need account for login\r\n" if user == "ledger" else b"230 Logged in\r\n")
        elif verb == "ACCT":
            with open(os.path.join(folder, "account"), "w") as out:
                out.write(argument)
            conn.sendall(b"230 Logged in\r\n")
        elif verb == "PWD":
            conn.sendall(b'257 "/" is the current directory\r\n')
        elif verb in ("CWD", "TYPE"):
            conn.sendall(b"250 OK\r\n" if verb == "CWD" else b"200 OK\r\n")
        elif verb == "SIZE":
            conn.sendall(b"213 100000\r\n")
        elif verb in ("EPSV", "PASV"):
            data = socket.socket()
            data.bind(("127.0.0.1", 0))
            data.listen(1)
            p = data.getsockname()[1]
            if verb == "EPSV":
                conn.sendall(("229 Entering Extended Passive Mode (|||%d|)\r\n" % p).encode())
            else:
                conn.sendall(("227 Entering Passive Mode (127,0,0,1,%d,%d)\r\n" % (p // 256, p % 256)).encode())
        elif verb in ("RETR", "STOR") and data is not None:
            conn.sendall(b"150 Opening BINARY mode data connection (100000 bytes)\r\n")
            channel, _ = data.accept()
            if verb == "RETR":
                channel.sendall(b"x" * 3000)
            else:
                received = 0
                while received < 3000:
                    chunk = channel.recv(3000 - received)
                    if not chunk:
                        break
                    received += len(chunk)
            channel.close()
            data.close()
            return
        elif verb == "QUIT":
            conn.sendall(b"221 Bye\r\n")
            return
        else:
            conn.sendall(b"502 Not implemented\r\n")


def serve(conn):
    counted()
    if mode == "close":
        conn.close()
        return
    try:
        (ftp if mode.startswith("ftp") else smtp)(conn)
    except OSError:
        pass
    finally:
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        conn.close()


def accept(listener):
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(8)
threading.Thread(target=accept, args=(listener,), daemon=True).start()
print(listener.getsockname()[1], flush=True)
sys.stdin.read()
# Threads may sit in accept() or recv(); nothing is left to save.
os._exit(0)
