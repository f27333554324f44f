"""HTTPS stand-in for the maker's web service, for the web-client tests.

Binds 127.0.0.1 on a free port, speaks TLS with --cert and --key, and prints the port on
the first line of standard output. Every POST body is saved as request-N.bin in --dir.
What it answers is switched by files in that folder, which the test writes before each
request:

  status      the HTTP status (default 200)
  reply.bin   the reply body (default empty)
  stall       when present, the request is read and never answered
  reply-N.bin, status-N
              the answer to request N alone, in place of the two above

  chunks-K.bin, chunks-K-W.bin
              the chunks (each u32 key, u32 length, bytes) answering a request chunk of
              key K (eight lower-case hex digits), or of key K whose payload starts with the
              u32 W; the reply carries them for every such chunk of the request, each after
              the request-number chunk before it, so a batch is answered whatever else it
              carries and in whatever order it comes. A batch of the record service (its
              header chunk 0x6795D056 names its namespace NS) reads them from the folder
              batch-NS instead. reply-N.bin still goes first.

In a reply, the four bytes "#N1#" to "#N9#" stand for the first to ninth request number the
request carried (the u32 of each chunk 0x2944A186, little-endian), so a test can answer a
batch whose numbers it does not know ahead.

The server stops by itself after --lifetime seconds or --max-requests requests, whichever
comes first, so that a test that dies never leaves it behind.

HEAD and GET serve the files under files/ in that folder (a content server): HEAD answers
the length, GET 200 with the whole file or, with "Range: bytes=a-b", 206 with
"Content-Range: bytes a-b/total". Every request line is appended to lines.txt; the most
GETs that ran at once is kept in busiest.txt. Switches in the folder:

  norange     a range request is answered 200 with the whole file
  shift       a range request is answered 206 with the range this many bytes earlier
  rangefirst  a 206 reply sends its "Content-Range" before its "Content-Length"
  slow        bytes per second to send (in blocks of a tenth of that)
  cut         after this many body bytes the sender stops sending and waits
  mute        HEAD and GET are read and never answered
  release     (with cut or mute) a stopped sender drops its connection once this file is there
  lower       HEAD and GET replies name their header fields in lower case, as some servers do
"""
import argparse
import http.server
import os
import ssl
import struct
import sys
import threading
import time

LOCK = threading.Lock()
COUNT = [0]
RUNNING = [0, 0]
MAX_REQUESTS = [100000]
SEEN = [0]


def request_numbers(body):
    """The request numbers a web-API request body carries, in order."""
    return [struct.unpack_from("<I", payload)[0] for key, payload in request_chunks(body)
            if key == 0x2944A186 and len(payload) == 4]


def request_chunks(body):
    """The (key, payload) chunks of a web-API request body, in order."""
    chunks = []
    try:
        at = 16
        (token,) = struct.unpack_from("<H", body, at)
        at += 2 + token
        (count,) = struct.unpack_from("<I", body, at)
        at += 4
        for _ in range(count):
            key, length = struct.unpack_from("<II", body, at)
            at += 8
            if at + length > len(body):
                break
            chunks.append((key, body[at:at + length]))
            at += length
    except struct.error:
        pass
    return chunks


def routed_reply(folder, body):
    """The reply made of the chunks-K files the request's chunks name, or None."""
    out = b""
    count = 0
    number = None
    chunks = request_chunks(body)
    for key, payload in chunks:
        if key == 0x6795D056 and len(payload) >= 6:
            (size,) = struct.unpack_from("<H", payload, 4)
            name = payload[6:6 + size].decode("ascii", "replace")
            if not name.isalnum():
                return None
            folder = os.path.join(folder, "batch-" + name)
    for key, payload in chunks:
        if key == 0x2944A186:
            number = payload
            continue
        names = ["chunks-%08x.bin" % key]
        if len(payload) >= 4:
            names.insert(0, "chunks-%08x-%08x.bin" % (key, struct.unpack_from("<I", payload)[0]))
        found = None
        for name in names:
            try:
                with open(os.path.join(folder, name), "rb") as f:
                    found = f.read()
                break
            except OSError:
                pass
        if found is None:
            continue
        if number is not None:
            out += struct.pack("<II", 0x2944A186, len(number)) + number
            count += 1
        at = 0
        while at + 8 <= len(found):
            (length,) = struct.unpack_from("<I", found, at + 4)
            at += 8 + length
            count += 1
        out += found
    if not count:
        return None
    return body[:4] + struct.pack("<II", 0, count) + out


def switch(folder, name):
    try:
        with open(os.path.join(folder, name)) as f:
            return int(f.read().strip() or "0")
    except (OSError, ValueError):
        return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def parse_request(self):
        # Every request counts towards the bound; past it the server ends.
        with LOCK:
            SEEN[0] += 1
            if SEEN[0] > MAX_REQUESTS[0]:
                os._exit(0)
        return super().parse_request()

    def record_line(self):
        with LOCK:
            with open(os.path.join(self.server.folder, "lines.txt"), "a") as f:
                wanted = self.headers.get("Range")
                f.write(self.requestline + (" [" + wanted + "]" if wanted else "") + "\n")

    def content(self):
        name = os.path.normpath(self.path.lstrip("/"))
        if name.startswith("..") or os.path.isabs(name):
            return None
        try:
            with open(os.path.join(self.server.folder, "files", name), "rb") as f:
                return f.read()
        except OSError:
            return None

    def field(self, name, value):
        if switch(self.server.folder, "lower") is not None:
            name = name.lower()
        self.send_header(name, value)

    def not_found(self):
        self.send_response(404)
        self.field("Content-Length", "0")
        self.end_headers()

    def hold(self):
        """Silent until the release file appears (or a bounded while)."""
        for _ in range(1200):
            if os.path.exists(os.path.join(self.server.folder, "release")):
                break
            time.sleep(0.1)
        self.close_connection = True

    def do_HEAD(self):
        self.record_line()
        if switch(self.server.folder, "mute") is not None:
            self.hold()
            return
        data = self.content()
        if data is None:
            self.not_found()
            return
        self.send_response(200)
        self.field("Content-Length", str(len(data)))
        self.end_headers()

    def do_GET(self):
        self.record_line()
        folder = self.server.folder
        if switch(folder, "mute") is not None:
            self.hold()
            return
        data = self.content()
        if data is None:
            self.not_found()
            return
        with LOCK:
            RUNNING[0] += 1
            RUNNING[1] = max(RUNNING[1], RUNNING[0])
            with open(os.path.join(folder, "busiest.txt"), "w") as f:
                f.write(str(RUNNING[1]))
        try:
            total = len(data)
            wanted = self.headers.get("Range")
            if wanted and switch(folder, "norange") is None and wanted.startswith("bytes="):
                first, _, last = wanted[6:].partition("-")
                shift = min(switch(folder, "shift") or 0, int(first))
                first, last = int(first) - shift, int(last) - shift
                body = data[first:last + 1]
                self.send_response(206)
                headers = [("Content-Length", str(len(body))),
                           ("Content-Range", "bytes %d-%d/%d" % (first, last, total))]
                if switch(folder, "rangefirst") is not None:
                    headers.reverse()
                for name, value in headers:
                    self.field(name, value)
            else:
                body = data
                self.send_response(200)
                self.field("Content-Length", str(len(body)))
            self.end_headers()
            rate = switch(folder, "slow")
            cut = switch(folder, "cut")
            block = max(1, rate // 10) if rate else (1024 if cut is not None else 65536)
            sent = 0
            while sent < len(body):
                if cut is not None and sent >= cut:
                    self.hold()
                    return
                piece = body[sent:sent + block]
                self.wfile.write(piece)
                self.wfile.flush()
                sent += len(piece)
                if rate:
                    time.sleep(0.1)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass
        finally:
            with LOCK:
                RUNNING[0] -= 1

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
        for name in ("status-%d" % n, "status"):
            try:
                with open(os.path.join(folder, name)) as f:
                    status = int(f.read().strip())
                break
            except (OSError, ValueError):
                pass
        reply = None
        try:
            with open(os.path.join(folder, "reply-%d.bin" % n), "rb") as f:
                reply = f.read()
        except OSError:
            reply = routed_reply(folder, body)
        if reply is None:
            try:
                with open(os.path.join(folder, "reply.bin"), "rb") as f:
                    reply = f.read()
            except OSError:
                reply = b""
        for i, number in enumerate(request_numbers(body)[:9]):
            reply = reply.replace(b"#N%d#" % (i + 1), struct.pack("<I", number))
        self.send_response(status)
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--lifetime", type=float, default=900.0)
    parser.add_argument("--max-requests", type=int, default=100000)
    options = parser.parse_args()
    # Its own bound: the process ends, connections and all, whatever the test does.
    timer = threading.Timer(options.lifetime, lambda: os._exit(0))
    timer.daemon = True
    timer.start()
    MAX_REQUESTS[0] = options.max_requests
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
