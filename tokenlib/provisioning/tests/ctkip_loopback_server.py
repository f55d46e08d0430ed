"""A CT-KIP provisioning server on the loopback interface for the client's end-to-end tests,
serving the steps of ctkip_server_step.py over plain HTTP.

    ctkip_loopback_server.py STATE_DIR [step options...]

Prints "PORT <n>" once it listens on 127.0.0.1. Each POST is answered by the step its
SOAPAction header names ("StartService": the ServerHello, "ServerFinished": the ServerFinished),
with the AuthData texts "server-auth-1" and "server-auth-2"; the header lines of every request
are appended, in the order received, to STATE_DIR/headers. The token key it issued is left in
STATE_DIR/ktoken.
"""

import http.server
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ctkip_server_step as step  # noqa: E402

STEPS = {"StartService": ("hello", "server-auth-1"), "ServerFinished": ("finished", "server-auth-2")}


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_POST(self):
        with open(os.path.join(state, "headers"), "a") as f:
            for name, value in self.headers.items():
                f.write("%s: %s\n" % (name, value))
            f.write("\n")
        body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode("utf-8")
        name, auth = STEPS.get(self.headers.get("SOAPAction", ""), (None, None))
        if name is None:
            self.send_response(400)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        args = step.parse_options([state, name, "--auth", auth] + options)
        reply = step.answer(args, body).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


state = sys.argv[1]
options = sys.argv[2:]
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
