# A real FTP server on 127.0.0.1 for the FTP tests (pyftpdlib), serving the folder given as the
# first argument to the user "trader" (password "s3cret-Pa55", full rights) and to "anonymous"
# (read only). Prints the port it listens on once it accepts connections, then runs until its
# standard input closes.
#
# Options: --tls DIR demands explicit TLS (AUTH TLS, then protected data) with DIR/cert.pem and
# DIR/key.pem; --limit N sends and takes at most N bytes a second on data connections;
# --no-rename-over refuses to rename a file onto an existing one (as some servers do);
# --refuse-rnto refuses every RNTO (a server whose policy forbids renames); --refuse-part-rnfr
# refuses RNFR of a name ending in ".part" (and only that); --trickle sends the
# data of a download one byte every 0.9 s; --refuse-epsv answers EPSV with "500 no" (the client
# then turns to PASV). The user "keeper" (password "k33p") may do all but rename.
import argparse
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer

parser = argparse.ArgumentParser()
parser.add_argument("folder")
parser.add_argument("--tls")
parser.add_argument("--limit", type=int, default=0)
parser.add_argument("--no-rename-over", action="store_true")
parser.add_argument("--refuse-rnto", action="store_true")
parser.add_argument("--refuse-part-rnfr", action="store_true")
parser.add_argument("--trickle", action="store_true")
parser.add_argument("--refuse-epsv", action="store_true")
options = parser.parse_args()
config_logging(level=logging.CRITICAL)

authorizer = DummyAuthorizer()
authorizer.add_user("trader", "s3cret-Pa55", options.folder, perm="elradfmwMT")
authorizer.add_user("keeper", "k33p", options.folder, perm="elradmwMT")
authorizer.add_anonymous(options.folder)

if options.tls is not None:
    from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

    class DataHandler(TLS_DTPHandler):
        # pyftpdlib 1.5.7 closes a data connection whose TLS handshake begins before the
        # transfer command (libcurl's order); it must stay readable while it accepts.
        def readable(self):
            return self._ssl_accepting or super().readable()

    class Handler(TLS_FTPHandler):
        dtp_handler = DataHandler

    Handler.certfile = options.tls + "/cert.pem"
    Handler.keyfile = options.tls + "/key.pem"
    Handler.tls_control_required = True
    Handler.tls_data_required = True
else:
    class Handler(FTPHandler):
        pass

if options.no_rename_over:
    def refuse_rename_over(self, path, _rename=Handler.ftp_RNTO):
        if os.path.exists(path):
            self._rnfr = None
            self.respond("550 Cannot create a file when that file already exists.")
            return
        return _rename(self, path)

    Handler.ftp_RNTO = refuse_rename_over

if options.refuse_rnto:
    def refuse_rename(self, path):
        self._rnfr = None
        self.respond("553 Renaming is not allowed here.")

    Handler.ftp_RNTO = refuse_rename

if options.refuse_part_rnfr:
    def refuse_part(self, path, _rename_from=Handler.ftp_RNFR):
        if path.endswith(".part"):
            self.respond("550 Not this one.")
            return
        return _rename_from(self, path)

    Handler.ftp_RNFR = refuse_part

if options.refuse_epsv:
    def refuse_epsv(self, line):
        self.respond("500 no")

    Handler.ftp_EPSV = refuse_epsv

Handler.authorizer = authorizer
# A refused login is answered at once (the server's default waits three seconds).
Handler.auth_failed_timeout = 0
Handler.passive_ports = None
if options.limit > 0:
    class Throttled(ThrottledDTPHandler):
        pass

    Throttled.read_limit = options.limit
    Throttled.write_limit = options.limit
    Handler.dtp_handler = Throttled
if options.trickle:
    class Trickle(ThrottledDTPHandler):
        # Buffers of one byte, and a pause of 0.9 s after each byte sent: faster than one byte a
        # second, so a client's low-speed limit never ends it.
        write_limit = 1

        def _throttle_bandwidth(self, len_chunk, max_speed):
            if len_chunk <= 0:
                return

            def wake():
                self.add_channel(events=self.ioloop.WRITE)

            self.del_channel()
            self._cancel_throttler()
            self._throttler = self.ioloop.call_later(0.9, wake, _errback=self.handle_error)

    Handler.dtp_handler = Trickle

server = FTPServer(("127.0.0.1", 0), Handler)
print(server.address[1], flush=True)
threading.Thread(target=server.serve_forever, kwargs={"handle_exit": False}, daemon=True).start()
sys.stdin.read()
# The serving thread may sit in its poll; nothing is left to save.
os._exit(0)
