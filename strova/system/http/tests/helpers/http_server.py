"""Loopback server for the HTTP client tests.

Binds 127.0.0.1 on a free port and prints the port on the first line of standard output.
With --cert and --key it speaks TLS.

  /bytes/N       N bytes of a fixed pattern
  /status/N      status N with a short body
  /echo          the method, the header fields as received and the body
  /headers       two extra header fields and no body
  /redirect      302 to /bytes/10
  /truncated     announces 20000 bytes, sends 10000 and closes
  /stall         accepts and never answers
  /log           "METHOD path" of every earlier request, one a line
"""
import argparse
import http.server
import socketserver
import ssl
import sys
import time


SEEN = []


def pattern(n):
    return bytes((i * 7 + i // 256) & 0xFF for i in range(n))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", fields=()):
        self.send_response(status)
        for name, value in fields:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        path = self.path
        if path == "/log":
            self.reply(200, "".join(line + "\n" for line in SEEN).encode())
            return
        SEEN.append("%s %s" % (self.command, path))
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        if path.startswith("/bytes/"):
            self.reply(200, pattern(int(path[len("/bytes/"):])))
        elif path.startswith("/status/"):
            self.reply(int(path[len("/status/"):]), b"partial")
        elif path == "/echo":
            lines = [self.command] + ["%s: %s" % (k, v) for k, v in self.headers.items()]
            self.reply(200, ("\n".join(lines) + "\n\n").encode() + body)
        elif path == "/headers":
            self.reply(200, b"", [("X-One", "1"), ("X-Two", "two")])
        elif path == "/redirect":
            self.reply(302, b"", [("Location", "/bytes/10")])
        elif path == "/truncated":
            self.send_response(200)
            self.send_header("Content-Length", "20000")
            self.end_headers()
            self.wfile.write(pattern(10000))
            self.wfile.flush()
            self.close_connection = True
        elif path == "/stall":
            time.sleep(120)
        else:
            self.reply(404, b"missing")

    do_GET = do_HEAD = do_POST = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


main()
