# A real SMTP server on 127.0.0.1 for the mail tests (aiosmtpd). Every message it receives is
# written to the folder given as the first argument as "<n>.eml": a line "RCPT:" with the
# envelope recipients, then the message as received. Prints the port it listens on, then runs
# until its standard input closes.
import os
import socket
import sys

from aiosmtpd.controller import Controller

folder = sys.argv[1]


class Keep:
    def __init__(self):
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        temporary = os.path.join(folder, ".%d.tmp" % self.count)
        with open(temporary, "wb") as out:
            out.write(("RCPT:" + ",".join(envelope.rcpt_tos) + "\n").encode())
            out.write(envelope.original_content or envelope.content)
        os.rename(temporary, os.path.join(folder, "%d.eml" % self.count))
        return "250 OK"


probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()
controller = Controller(Keep(), hostname="127.0.0.1", port=port)
controller.start()
print(port, flush=True)
sys.stdin.read()
controller.stop()
