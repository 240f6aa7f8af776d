#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# An HTTP(S) server for the connectivity tests that answers as it is told:
# the path names the answer (/ok, /204, /portal, /body, /unavailable,
# /silent, /trickle, /huge, /loop); any other path gets the answer given by --answer (by
# --answer6 instead, when given, for a client that came over IPv6). Listens
# on every --http PORT and --https PORT,CERT,KEY at once; prints "ready"
# once it does. Runs until it is killed.
import argparse
import socket
import socketserver
import ssl
import sys
import threading
import time

ANSWERS = ("ok", "204", "portal", "body", "unavailable", "silent", "trickle", "huge", "loop")


def respond(conn, answer, host, path):
    def send(status, headers=(), body=b""):
        lines = [f"HTTP/1.1 {status}"] + list(headers)
        lines += [f"Content-Length: {len(body)}", "Connection: close", "", ""]
        conn.sendall("\r\n".join(lines).encode() + body)

    if answer == "ok":
        send("200 OK", ["Content-Type: text/plain"], b"TARNWICK OK\n")
    elif answer == "204":
        send("204 No Content")
    elif answer == "portal":
        send("302 Found", ["Location: http://portal.tarnwick.test/login?from=check"])
    elif answer == "body":
        send("200 OK", ["Content-Type: text/html"], b"<html>Sign in to the hotel network</html>")
    elif answer == "unavailable":
        # The expected body, with a status that says it is not the answer.
        send("503 Service Unavailable", ["Content-Type: text/plain"], b"TARNWICK OK\n")
    elif answer == "loop":
        send("302 Found", [f"Location: http://{host}{path}"])
    elif answer == "silent":
        time.sleep(3600)
    elif answer == "trickle":
        # The status line, then a byte of headers a second, never ending.
        conn.sendall(b"HTTP/1.1 200 OK\r\n")
        while True:
            time.sleep(1)
            conn.sendall(b"X")
    elif answer == "huge":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n")
        chunk = b"x" * 65536
        while True:
            conn.sendall(chunk)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        if self.server.tls:
            try:
                conn = self.server.tls.wrap_socket(conn, server_side=True)
            except (ssl.SSLError, OSError):
                return
        request = b""
        while b"\r\n\r\n" not in request and len(request) < 16384:
            data = conn.recv(4096)
            if not data:
                return
            request += data
        lines = request.decode("latin-1").split("\r\n")
        parts = lines[0].split(" ")
        path = parts[1] if len(parts) > 1 else "/"
        host = next((l.split(":", 1)[1].strip() for l in lines[1:] if l.lower().startswith("host:")), "")
        name = path.strip("/").split("?")[0]
        try:
            client = self.client_address[0]
            over_ipv6 = ":" in client and not client.startswith("::ffff:")
            answer = self.server.answer6 if over_ipv6 and self.server.answer6 else self.server.answer
            respond(conn, name if name in ANSWERS else answer, host, path)
        except OSError:
            pass


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", default="0.0.0.0")
    parser.add_argument("--answer", choices=ANSWERS, default="ok")
    parser.add_argument("--answer6", choices=ANSWERS)
    parser.add_argument("--http", type=int, action="append", default=[])
    parser.add_argument("--https", action="append", default=[], help="PORT,CERT,KEY")
    args = parser.parse_args()
    if ":" in args.address:
        Server.address_family = socket.AF_INET6
    servers = []
    for port in args.http:
        servers.append((port, None))
    for listener in args.https:
        port, cert, key = listener.split(",")
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(cert, key)
        servers.append((int(port), tls))
    threads = []
    for port, tls in servers:
        server = Server((args.address, port), Handler)
        server.answer = args.answer
        server.answer6 = args.answer6
        server.tls = tls
        threads.append(threading.Thread(target=server.serve_forever, daemon=True))
    for thread in threads:
        thread.start()
    print("ready", flush=True)
    for thread in threads:
        thread.join()


if __name__ == "__main__":
    sys.exit(main())
