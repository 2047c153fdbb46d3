#!/usr/bin/python3
# Scripted loopback server for the socket, HTTP and SMTP tests: plain TCP or TLS on 127.0.0.1, each
# connection running a list of steps (send, drip, receive, stall, reset, close...) in a thread of its own.
# Prints "PORT <n>" once it listens; the test that started it stops it with SIGTERM, and it ends by itself
# when its standard input ends (the test process has died).
#
# usage: loopback_server.py [--tls CERT KEY] [--log FILE] [--accepted FILE] STEP... [| STEP...]...
# Scripts separated by "|" serve the first, second... connection; the last one serves every later one.
# Steps (TEXT takes the escapes \r \n \t \\ and \xNN):
#   send:TEXT    send the bytes           sendn:N    send N pattern bytes (byte i is i % 251)
#   sendfile:PATH  send the bytes of the file at PATH (a picture or video the test made)
#   drip:TEXT    send one byte every 20 ms
#   recv:N       read exactly N bytes     until:TEXT read until TEXT has arrived
#   drain        read until end of stream echo       send back what arrives until end of stream
#   sleep:MS     wait                     stall      hold the connection open until the server stops
#   reset        abort with a TCP reset   cut        close without TLS close-notify
#   shutwr       half-close (TCP)         close      graceful close (TLS close-notify first)
#   flood        send pattern bytes until the peer goes
#   repeat:TEXT  send the bytes over and over until the peer goes
#   starttls     turn the connection to TLS here (a script with this step starts plain; needs --tls)
#   unwrap       TLS close-notify (waiting for the peer's), then go on in the clear on the same connection
#   serve[:N]    answer HTTP requests, keeping the connection alive: each head and its Content-Length body
#                get "200 OK" with "X-Connection: <k>" (the connection's number, from 1 in accept order)
#                and the body "<request target>", followed by a blank and the request's body when it has
#                one; N requests, or until the peer closes
#   request      read one HTTP request head and its Content-Length body (an answer follows with send)
#   tunnel       act as an HTTP proxy: read a "CONNECT host:port" head, answer 200 and relay bytes both
#                ways between the client and 127.0.0.1:port (whatever the host) until either side closes
#   tunnel:FILE  the same until FILE exists; then relay nothing more and hold both connections open until
#                the server stops, as a connection left half-open by a change of network
#   route:FILE   answer HTTP requests as a fake web service until the peer closes or asks to close: each
#                one by the first route of FILE whose request (method, a blank, the start of the target)
#                begins its request line; FILE has one route a line,
#                "REQUEST<TAB>STATUS<TAB>TIMES<TAB>CONTENT-TYPE<TAB>DELAY<TAB>BODY" (BODY with the escapes
#                above; without CONTENT-TYPE the answer is typed application/json; DELAY, milliseconds the
#                answer waits, may be left out too). A route with TIMES above 0 answers that many requests over
#                all connections and then gives way to the next one that matches; 0 answers every one. A
#                request no route takes gets 404 and a JSON error object.
# Everything received is appended to the log file when one is given; the number of connections accepted
# so far is kept in the --accepted file.

import http
import os
import select
import socket
import ssl
import struct
import sys
import threading
import time

DRIP_SECONDS = 0.02
IDLE_SECONDS = 30


def unescape(text):
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


class Connection:
    def __init__(self, sock, context, log, log_lock, number):
        self.sock = sock
        self.number = number
        self.context = context
        self.log = log
        self.log_lock = log_lock
        self.pending = b""
        self.last_head = b""

    def record(self, data):
        if self.log and data:
            with self.log_lock:
                with open(self.log, "ab") as out:
                    out.write(data)

    def read_some(self):
        data = self.sock.recv(65536)
        self.record(data)
        return data

    def read_exactly(self, count):
        while len(self.pending) < count:
            data = self.read_some()
            if not data:
                raise EOFError("peer closed before %d bytes arrived" % count)
            self.pending += data
        self.last_body = self.pending[:count]
        self.pending = self.pending[count:]

    def read_until(self, marker):
        while marker not in self.pending:
            data = self.read_some()
            if not data:
                raise EOFError("peer closed before the marker arrived")
            self.pending += data
        end = self.pending.index(marker) + len(marker)
        self.last_head = self.pending[:end]
        self.pending = self.pending[end:]

    def drain(self):
        while self.read_some():
            pass

    def echo(self):
        if self.pending:
            self.sock.sendall(self.pending)
            self.pending = b""
        while True:
            data = self.read_some()
            if not data:
                return
            self.sock.sendall(data)

    def flood(self, chunk=bytes(i % 251 for i in range(65536))):
        try:
            while True:
                self.sock.sendall(chunk)
        except (OSError, ssl.SSLError):
            pass

    def tunnel(self, silence=None, stop=None):
        self.read_until(b"\r\n\r\n")
        request_line = self.last_head.split(b"\r\n", 1)[0].split(b" ")
        if len(request_line) < 2 or request_line[0] != b"CONNECT":
            raise ValueError("not a CONNECT request: %r" % self.last_head)
        port = int(request_line[1].rsplit(b":", 1)[1])
        upstream = socket.create_connection(("127.0.0.1", port))
        self.sock.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        try:
            if self.pending:
                upstream.sendall(self.pending)
                self.pending = b""
            peers = {self.sock: upstream, upstream: self.sock}
            idle = 0.0
            while True:
                if silence is not None and os.path.exists(silence):
                    stop.wait()
                    return
                wait = IDLE_SECONDS if silence is None else 0.05
                ready, _, _ = select.select(list(peers), [], [], wait)
                idle = 0.0 if ready else idle + wait
                if idle >= IDLE_SECONDS:
                    return
                if not ready:
                    continue
                for source in ready:
                    data = source.recv(65536)
                    if not data:
                        return
                    peers[source].sendall(data)
        finally:
            upstream.close()

    # Reads one request head and its Content-Length body; returns the request target and the body length,
    # or None when the peer closed before a request began.
    def read_request(self):
        if not self.pending:
            data = self.read_some()
            if not data:
                return None
            self.pending = data
        self.read_until(b"\r\n\r\n")
        lines = self.last_head.split(b"\r\n")
        target = lines[0].split(b" ")[1]
        length = 0
        for line in lines[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        self.read_exactly(length)
        return target, length

    def serve(self, count):
        served = 0
        while count is None or served < count:
            request = self.read_request()
            if request is None:
                return
            target, length = request
            body = target + (b" " + self.last_body if length else b"")
            self.sock.sendall(b"HTTP/1.1 200 OK\r\nX-Connection: %d\r\nContent-Length: %d\r\n\r\n%s"
                              % (self.number, len(body), body))
            served += 1

    def route(self, routes):
        while True:
            request = self.read_request()
            if request is None:
                return
            line = self.last_head.split(b"\r\n", 1)[0]
            status, kind, body, delay = routes.answer(line)
            time.sleep(delay / 1000.0)
            self.sock.sendall(b"HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n%s"
                              % (status, http.HTTPStatus(status).phrase.encode(), kind, len(body), body))
            if b"\r\nconnection: close" in self.last_head.lower():
                return

    def reset(self):
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.sock.close()

    def close(self):
        if isinstance(self.sock, ssl.SSLSocket):
            try:
                self.sock = self.sock.unwrap()
            except (OSError, ssl.SSLError):
                pass
        self.sock.close()

    def run(self, steps, stop):
        for step in steps:
            verb, _, argument = step.partition(":")
            if verb == "send":
                self.sock.sendall(unescape(argument))
            elif verb == "sendfile":
                with open(argument, "rb") as source:
                    self.sock.sendall(source.read())
            elif verb == "sendn":
                self.sock.sendall(bytes(i % 251 for i in range(int(argument))))
            elif verb == "drip":
                for byte in unescape(argument):
                    self.sock.sendall(bytes([byte]))
                    time.sleep(DRIP_SECONDS)
            elif verb == "recv":
                self.read_exactly(int(argument))
            elif verb == "until":
                self.read_until(unescape(argument))
            elif verb == "drain":
                self.drain()
            elif verb == "echo":
                self.echo()
            elif verb == "sleep":
                time.sleep(int(argument) / 1000.0)
            elif verb == "stall":
                stop.wait()
            elif verb == "request":
                self.read_request()
            elif verb == "serve":
                self.serve(int(argument) if argument else None)
            elif verb == "tunnel":
                self.tunnel(argument or None, stop)
            elif verb == "route":
                self.route(Routes.load(argument))
            elif verb == "reset":
                self.reset()
                return
            elif verb == "cut":
                self.sock.close()
                return
            elif verb == "shutwr":
                self.sock.shutdown(socket.SHUT_WR)
            elif verb == "flood":
                self.flood()
                self.sock.close()
                return
            elif verb == "repeat":
                text = unescape(argument)
                self.flood(text * max(1, 65536 // len(text)))
                self.sock.close()
                return
            elif verb == "starttls":
                self.sock = self.context.wrap_socket(self.sock, server_side=True)
            elif verb == "unwrap":
                self.sock = self.sock.unwrap()
            elif verb == "close":
                self.close()
                return
            else:
                raise ValueError("unknown step " + step)
        self.close()


class Routes:
    loaded = {}
    lock = threading.Lock()

    # One table per file, shared by every connection, so that counted routes count over all of them.
    @classmethod
    def load(cls, path):
        with cls.lock:
            if path not in cls.loaded:
                cls.loaded[path] = Routes(path)
            return cls.loaded[path]

    def __init__(self, path):
        self.routes = []
        with open(path, "r", encoding="latin-1") as source:
            for line in source.read().split("\n"):
                if line:
                    fields = line.split("\t")
                    if len(fields) == 4:
                        fields.insert(3, "application/json")
                    if len(fields) == 5:
                        fields.insert(4, "0")
                    request, status, times, kind, delay, body = fields
                    self.routes.append([request.encode("latin-1"), int(status), int(times), unescape(body),
                                        kind.encode("latin-1"), int(delay)])

    def answer(self, line):
        with Routes.lock:
            for route in self.routes:
                if line.startswith(route[0]) and route[2] >= 0:
                    if route[2] > 0:
                        route[2] -= 1
                        if route[2] == 0:
                            route[2] = -1
                    return route[1], route[4], route[3], route[5]
        return 404, b"application/json", b'{"error":{"message":"No such route"}}', 0


def serve(conn, number, steps, context, log, log_lock, stop):
    try:
        conn.settimeout(IDLE_SECONDS)
        if context is not None and "starttls" not in steps:
            conn = context.wrap_socket(conn, server_side=True)
        Connection(conn, context, log, log_lock, number).run(steps, stop)
    except (OSError, EOFError, ssl.SSLError) as error:
        print("loopback_server: %s" % error, file=sys.stderr, flush=True)
        conn.close()


def main(argv):
    context = None
    log = None
    accepted = None
    while argv and argv[0].startswith("--"):
        if argv[0] == "--tls":
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(argv[1], argv[2])
            argv = argv[3:]
        elif argv[0] == "--log":
            log = argv[1]
            argv = argv[2:]
        elif argv[0] == "--accepted":
            accepted = argv[1]
            argv = argv[2:]
        else:
            raise SystemExit("unknown option " + argv[0])
    scripts = [[]]
    for word in argv:
        if word == "|":
            scripts.append([])
        else:
            scripts[-1].append(word)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(128)
    print("PORT %d" % listener.getsockname()[1], flush=True)

    threading.Thread(target=lambda: (sys.stdin.buffer.read(), os._exit(0)), daemon=True).start()
    log_lock = threading.Lock()
    stop = threading.Event()
    index = 0
    while True:
        conn, _ = listener.accept()
        steps = scripts[min(index, len(scripts) - 1)]
        index += 1
        if accepted:
            with open(accepted + ".new", "w") as out:
                out.write("%d\n" % index)
            os.replace(accepted + ".new", accepted)
        threading.Thread(target=serve, args=(conn, index, steps, context, log, log_lock, stop),
                         daemon=True).start()


if __name__ == "__main__":
    main(sys.argv[1:])
