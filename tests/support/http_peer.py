# A scripted HTTP server on 127.0.0.1 for the download tests. Arguments: a folder, and optionally
# --tls DIR to serve HTTPS with DIR/cert.pem and DIR/key.pem. Prints the port it listens on once
# it accepts connections, then runs until its standard input closes.
#
# The answers come from <folder>/answers.json (written by the test, replaced by a rename), read
# again whenever it was replaced, so a test can change the answers between requests; a new script
# starts every route's count over:
#   {"routes": {"/path?query": ANSWER or [ANSWER, ...]}, "default": ANSWER}
# A route with a list answers its n-th request with the n-th entry (the last one repeats). The
# path is matched with its query; a path missing from the routes gets the default (404 without
# one). An ANSWER is an object:
#   "status"   the status code (200)
#   "body"     the body text (UTF-8), or "file": a file of the folder whose bytes are the body
#   "delay"    seconds to wait before answering (0)
#   "headers"  extra headers, e.g. {"Location": "/elsewhere"} with status 302 ("Content-Type" in
#              place of the default text/plain)
#   "mode"     "stall": send the headers and half the body, then nothing until the client goes;
#              "close": close the connection without an answer
# Each request appends "GET <path>" and a line feed to <folder>/log before it is answered.
import json
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder = sys.argv[1]
lock = threading.Lock()
counts = {}


cached = {"stamp": None, "script": {}}


def current_script():
    # Read again only when the test replaced the file (a rename gives a new inode).
    name = os.path.join(folder, "answers.json")
    info = os.stat(name)
    stamp = (info.st_ino, info.st_mtime_ns, info.st_size)
    if cached["stamp"] != stamp:
        with open(name, encoding="utf-8") as f:
            cached["script"] = json.load(f)
        cached["stamp"] = stamp
        counts.clear()
    return cached["script"]


def answer_for(path):
    with lock:
        script = current_script()
        n = counts.get(path, 0)
        counts[path] = n + 1
        with open(os.path.join(folder, "log"), "a", encoding="utf-8") as log:
            log.write("GET " + path + "\n")
    answer = script.get("routes", {}).get(path, script.get("default"))
    if isinstance(answer, list):
        answer = answer[min(n, len(answer) - 1)] if answer else None
    return answer or {"status": 404, "body": ""}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in separate writes; with Nagle's algorithm the body would wait for
    # the client's delayed acknowledgement of the headers on every request.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def do_GET(self):
        answer = answer_for(self.path)
        if answer.get("delay"):
            time.sleep(float(answer["delay"]))
        if answer.get("mode") == "close":
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if answer.get("file"):
            with open(os.path.join(folder, answer["file"]), "rb") as f:
                body = f.read()
        else:
            body = answer.get("body", "").encode("utf-8")
        self.send_response(int(answer.get("status", 200)))
        for name, value in answer.get("headers", {}).items():
            self.send_header(name, value)
        if "Content-Type" not in answer.get("headers", {}):
            self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if answer.get("mode") == "stall":
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            while self.connection.recv(4096):
                pass
            self.close_connection = True
            return
        self.wfile.write(body)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64


server = Server(("127.0.0.1", 0), Handler)
if len(sys.argv) > 3 and sys.argv[2] == "--tls":
    import ssl

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(sys.argv[3], "cert.pem"), os.path.join(sys.argv[3], "key.pem"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
print(server.server_address[1], flush=True)
sys.stdin.read()
os._exit(0)
