"""A small HTTPS server for the HTTP transport tests, on the loopback interface (127.0.0.1, or
the address --bind names, "::1" among them); --plain serves plain HTTP instead.

Prints "PORT <n>" once it listens, then serves POST requests:
  /echo...     the request line's path, each header line in the order received, the body length
               and the body itself
  /big/<n>     n bytes of the repeating text "0123456789abcdefghijklmnopqrstuvwxyz"
  /redirect    302 to /echo on the same server, with a short body of its own
"""
import argparse
import http.server
import socket
import ssl
import sys

PATTERN = b"0123456789abcdefghijklmnopqrstuvwxyz"


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, status, body, extra=()):
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path.startswith("/big/"):
            n = int(self.path[len("/big/"):])
            data = (PATTERN * (n // len(PATTERN) + 1))[:n]
            self.reply(200, data)
        elif self.path == "/redirect":
            host, port = self.server.server_address[:2]
            self.reply(302, b"redirect page", [("Location", "https://localhost:%d/echo" % port)])
        elif self.path.startswith("/echo"):
            lines = ["PATH " + self.path]
            lines += ["HEADER %s: %s" % (k, v) for k, v in self.headers.items()]
            lines.append("BODY %d" % len(body))
            self.reply(200, ("\n".join(lines) + "\n").encode() + body)
        else:
            self.reply(404, b"no such page")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--bind", default="127.0.0.1")
    args = parser.parse_args()

    class Server(http.server.ThreadingHTTPServer):
        address_family = socket.AF_INET6 if ":" in args.bind else socket.AF_INET

    server = Server((args.bind, 0), Handler)
    if not args.plain:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
