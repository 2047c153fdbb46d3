#!/usr/bin/python3
# A real SMTP server for the mail tests: Debian's aiosmtpd on 127.0.0.1 at a port of the system's choice,
# speaking TLS from the first byte (--tls), offering STARTTLS and refusing AUTH before it (--starttls), or
# neither while still offering AUTH in the clear (--plain), with AUTH LOGIN for one user and password.
# Prints "PORT <n>" once it listens; ends on SIGTERM or when its standard input ends.
#
# usage: smtp_server.py --out FOLDER --user USER --password PASSWORD (--tls | --starttls | --plain) CERT KEY
# Every accepted message N (from 1) leaves in FOLDER: N.eml (the data as received, dots removed), N.from and
# N.to (the envelope), N.peer (the client's port), N.login (the user that logged in), N.subject and
# N.filename (decoded by Python's email package), N.type (the content type) and N.attachment (the decoded
# payload).

import asyncio
import email
import email.policy
import logging
import os
import ssl
import sys
import threading
import warnings

from aiosmtpd.smtp import SMTP, AuthResult


class Handler:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    # Whole files only: a reader never sees one half written.
    def write(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path + ".part", "wb") as out:
            out.write(data if isinstance(data, bytes) else data.encode("utf-8"))
        os.replace(path + ".part", path)

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        n = str(self.count)
        message = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        self.write(n + ".eml", envelope.original_content)
        self.write(n + ".from", envelope.mail_from)
        self.write(n + ".peer", str(session.peer[1]))
        self.write(n + ".login", session.auth_data.login if session.auth_data else b"")
        self.write(n + ".subject", str(message["subject"] or ""))
        self.write(n + ".filename", message.get_filename() or "")
        self.write(n + ".type", message.get_content_type())
        self.write(n + ".attachment", message.get_payload(decode=True) or b"")
        # Last: a test that waits for the recipient finds every other file of the message written.
        self.write(n + ".to", ",".join(envelope.rcpt_tos))
        return "250 OK"


def main(argv):
    options = {}
    while argv and argv[0].startswith("--"):
        if argv[0] in ("--tls", "--starttls", "--plain"):
            options["mode"] = argv[0][2:]
            argv = argv[1:]
        else:
            options[argv[0][2:]] = argv[1]
            argv = argv[2:]
    certificate, key = argv
    # aiosmtpd warns of AUTH without STARTTLS even when the whole connection is TLS, and of its own
    # deprecated attributes: noise beside the test's output.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(certificate, key)
    mode = options["mode"]
    user = options["user"].encode("utf-8")
    password = options["password"].encode("utf-8")

    def authenticate(server, session, envelope, mechanism, data):
        # handled=False: aiosmtpd answers a refusal with its own 535.
        return AuthResult(success=data.login == user and data.password == password, handled=False,
                          auth_data=data)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    handler = Handler(options["out"])

    def factory():
        return SMTP(handler, loop=loop, hostname="localhost", authenticator=authenticate, auth_required=True,
                    tls_context=context if mode == "starttls" else None, require_starttls=mode == "starttls",
                    auth_require_tls=mode == "starttls")

    server = loop.run_until_complete(
        loop.create_server(factory, "127.0.0.1", 0, ssl=context if mode == "tls" else None))
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    threading.Thread(target=lambda: (sys.stdin.buffer.read(), os._exit(0)), daemon=True).start()
    loop.run_forever()


if __name__ == "__main__":
    main(sys.argv[1:])
