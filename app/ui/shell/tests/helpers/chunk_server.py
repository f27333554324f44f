"""Loopback server of one file for the preview streamer tests.

  python3 chunk_server.py FILE

Binds 127.0.0.1 on a free port and prints the port on the first line. Every path ends in
one of these names (the folders before it are ignored):

  good      200, "Content-Length", the whole file
  lower     200, the length under "content-length", the whole file
  chunked   200, chunked transfer encoding, no length
  missing   404 with a short page
  cut       200, the whole length announced, half the file sent, then closed
  slow      200, the whole length; 8192 bytes, a pause of 0.5 s, then 1000 bytes every 0.05 s
  huge      200, "Content-Length: 1000000000", the file, then closed
"""
import http.server
import os
import socketserver
import sys
import threading
import time

DATA = open(sys.argv[1], "rb").read()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def head(self, status, fields):
        self.send_response(status)
        for name, value in fields:
            self.send_header(name, value)
        self.end_headers()

    def do_GET(self):
        name = self.path.rsplit("/", 1)[-1]
        whole = str(len(DATA))
        try:
            if name == "good":
                self.head(200, [("Content-Length", whole)])
                self.wfile.write(DATA)
            elif name == "lower":
                self.head(200, [("content-length", whole)])
                self.wfile.write(DATA)
            elif name == "chunked":
                self.head(200, [("Transfer-Encoding", "chunked")])
                for i in range(0, len(DATA), 5000):
                    piece = DATA[i:i + 5000]
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
            elif name == "missing":
                page = b"<html>not here</html>"
                self.head(404, [("Content-Length", str(len(page)))])
                self.wfile.write(page)
            elif name == "cut":
                self.head(200, [("Content-Length", whole)])
                self.wfile.write(DATA[:len(DATA) // 2])
                self.close_connection = True
            elif name == "slow":
                self.head(200, [("Content-Length", whole)])
                self.wfile.write(DATA[:8192])
                self.wfile.flush()
                time.sleep(0.5)
                # Over half a minute for the rest: a transfer waited out never passes for one ended.
                for i in range(8192, len(DATA), 1000):
                    self.wfile.write(DATA[i:i + 1000])
                    self.wfile.flush()
                    time.sleep(0.5)
            elif name == "huge":
                self.head(200, [("Content-Length", "1000000000")])
                self.wfile.write(DATA)
                self.close_connection = True
            else:
                self.head(400, [("Content-Length", "0")])
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def follow_parent(parent):
    # A test that crashes never stops us: go with it.
    while os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)


threading.Thread(target=follow_parent, args=(os.getppid(),), daemon=True).start()
server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
sys.stdout.close()
server.serve_forever()
