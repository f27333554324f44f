"""HTTPS stand-in for the maker's web service, for the web-client tests.

Binds 127.0.0.1 on a free port, speaks TLS with --cert and --key, and prints the port on
the first line of standard output. Every POST body is saved as request-N.bin in --dir.
What it answers is switched by files in that folder, which the test writes before each
request:

  status      the HTTP status (default 200)
  reply.bin   the reply body (default empty)
  stall       when present, the request is read and never answered
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time

LOCK = threading.Lock()
COUNT = [0]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        folder = self.server.folder
        with LOCK:
            COUNT[0] += 1
            n = COUNT[0]
        # The test counts requests by their body files: each appears whole, after its path.
        with open(os.path.join(folder, "path-%d.txt" % n), "w") as f:
            f.write(self.path)
        partial = os.path.join(folder, "request-%d.part" % n)
        with open(partial, "wb") as f:
            f.write(body)
        os.replace(partial, os.path.join(folder, "request-%d.bin" % n))
        if os.path.exists(os.path.join(folder, "stall")):
            time.sleep(120)
            return
        status = 200
        try:
            with open(os.path.join(folder, "status")) as f:
                status = int(f.read().strip())
        except OSError:
            pass
        reply = b""
        try:
            with open(os.path.join(folder, "reply.bin"), "rb") as f:
                reply = f.read()
        except OSError:
            pass
        self.send_response(status)
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--dir", required=True)
    options = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.folder = options.dir
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
