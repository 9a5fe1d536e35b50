# A real SMTP server on 127.0.0.1 for the mail tests (aiosmtpd). Every message it receives is
# written to the folder given as the first argument as "<n>.eml": a line "RCPT:" with the
# envelope recipients, a line "SESSION:" with "tls=0|1 auth=<mechanism or -> user=<login or ->",
# then the message as received; beside it "<n>.body", the body decoded by Python's e-mail package,
# and "<n>.headers", its From and Subject lines as a mail reader shows them; "<n>.from", the
# mailboxes of the From header as two readers of Python's e-mail package find them, one line each:
# "registry<TAB>name<TAB>address" (email.headerregistry) and "getaddresses<TAB>name<TAB>address"
# (email.utils.getaddresses, encoded-words then decoded). Prints the port it listens on once it
# accepts connections, then runs until its standard input closes.
#
# Options: --user U --password P demands a login with exactly these (PLAIN, LOGIN or CRAM-MD5);
# --starttls DIR offers STARTTLS with DIR/cert.pem and DIR/key.pem and refuses mail without it;
# --smtps DIR speaks TLS from the first byte; --port N listens on N (a free port otherwise);
# --offer-starttls DIR offers STARTTLS without demanding it; --refuse ADDR (repeatable) answers
# RCPT TO for ADDR with 550; --stall ADDR keeps the message to ADDR (written as any other) but
# holds back its answer for a minute, as a server whose reply to the data is lost.
import argparse
import asyncio
import email
import email.header
import email.policy
import email.utils
import hashlib
import hmac
import logging
import os
import socket
import ssl
import sys
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

parser = argparse.ArgumentParser()
parser.add_argument("folder")
parser.add_argument("--user")
parser.add_argument("--password")
parser.add_argument("--starttls")
parser.add_argument("--smtps")
parser.add_argument("--port", type=int, default=0)
parser.add_argument("--offer-starttls")
parser.add_argument("--refuse", action="append", default=[])
parser.add_argument("--stall", action="append", default=[])
options = parser.parse_args()
# The tests read the server's files, not its chatter.
warnings.simplefilter("ignore")
logging.getLogger("mail.log").setLevel(logging.CRITICAL)
logging.getLogger("mail.log").propagate = False


def context(folder):
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem"))
    return ctx


class Keep:
    def __init__(self):
        self.count = 0

    async def auth_CRAM__MD5(self, server, args):
        challenge = b"<1896.697170952@127.0.0.1>"
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes) or b" " not in answer:
            return AuthResult(success=False, handled=False)
        login, digest = answer.rsplit(b" ", 1)
        expected = hmac.new((options.password or "").encode(), challenge, hashlib.md5).hexdigest().encode()
        ok = login.decode() == options.user and hmac.compare_digest(digest, expected)
        if ok:
            server.session.mechanism = "CRAM-MD5"
        return AuthResult(success=ok, handled=False, auth_data=LoginPassword(login, b""))

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in options.refuse:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        temporary = os.path.join(options.folder, ".%d.tmp" % self.count)
        login = getattr(session.auth_data, "login", None)
        if isinstance(login, bytes):
            login = login.decode()
        with open(temporary, "wb") as out:
            out.write(("RCPT:" + ",".join(envelope.rcpt_tos) + "\n").encode())
            out.write(("SESSION:tls=%d auth=%s user=%s\n" % (
                1 if session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None else 0,
                getattr(session, "mechanism", "-"),
                login or "-")).encode())
            out.write(envelope.original_content or envelope.content)
        # The body as a mail reader sees it, decoded by Python's own e-mail package.
        parsed = email.message_from_bytes(envelope.original_content or envelope.content)
        with open(os.path.join(options.folder, "%d.body" % self.count), "wb") as out:
            out.write(parsed.get_payload(decode=True) or b"")
        # The From and Subject headers as a mail reader shows them, encoded-words decoded.
        with open(os.path.join(options.folder, "%d.headers" % self.count), "wb") as out:
            for name in ("From", "Subject"):
                shown = str(email.header.make_header(email.header.decode_header(parsed.get(name, ""))))
                out.write((name + ": " + shown + "\n").encode("utf-8"))
        # The mailboxes of the From header, as two readers find them.
        raw = envelope.original_content or envelope.content
        with open(os.path.join(options.folder, "%d.from" % self.count), "wb") as out:
            modern = email.message_from_bytes(raw, policy=email.policy.default)
            for address in modern["From"].addresses:
                out.write(("registry\t%s\t%s\n" % (address.display_name, address.addr_spec)).encode("utf-8"))
            for name, address in email.utils.getaddresses(parsed.get_all("From", [])):
                shown = str(email.header.make_header(email.header.decode_header(name)))
                out.write(("getaddresses\t%s\t%s\n" % (shown, address)).encode("utf-8"))
        os.rename(temporary, os.path.join(options.folder, "%d.eml" % self.count))
        if any(r in options.stall for r in envelope.rcpt_tos):
            await asyncio.sleep(60)
        return "250 OK"


def authenticator(server, session, envelope, mechanism, auth_data):
    if not isinstance(auth_data, LoginPassword):
        return AuthResult(success=False, handled=False)
    ok = auth_data.login.decode() == options.user and auth_data.password.decode() == options.password
    if ok:
        session.mechanism = mechanism
    return AuthResult(success=ok, handled=False, auth_data=auth_data)


settings = {}
if options.user is not None:
    settings.update(authenticator=authenticator, auth_required=True,
                    auth_require_tls=options.starttls is not None)
else:
    # Without a login demanded, no AUTH is offered: a client that tries one fails.
    settings.update(auth_exclude_mechanism=["LOGIN", "PLAIN", "CRAM-MD5"])
if options.starttls is not None:
    settings.update(tls_context=context(options.starttls), require_starttls=True)
if options.offer_starttls is not None:
    settings.update(tls_context=context(options.offer_starttls), require_starttls=False)
ssl_context = context(options.smtps) if options.smtps is not None else None

def start(port):
    controller = Controller(Keep(), hostname="127.0.0.1", port=port, ssl_context=ssl_context, **settings)
    controller.start()
    return controller


if options.port != 0:
    port = options.port
    controller = start(port)
else:
    # A free port, probed then bound: another process may take it in between, so try again.
    for attempt in range(20):
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        try:
            controller = start(port)
            break
        except Exception:
            if attempt == 19:
                raise

print(port, flush=True)
sys.stdin.read()
controller.stop()
