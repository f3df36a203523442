#!/usr/bin/python3
"""Loopback HTTP peer for the CRL, OCSP and timestamp tests, over the test PKI of
tests/pki/make-pki.sh.

usage: revocation_peer.py PKI_DIR PORT_FILE LOG_FILE [PORT,PORT,...]

Binds 127.0.0.1 on the first of the ports given that is free, else on a port the system chooses,
writes that port into PORT_FILE (once it listens) and appends one JSON line per request to LOG_FILE: method, path and the headers Host,
Content-Type, Authorization, Proxy-Authorization and User-Agent (null when absent). PKI_DIR may
still be empty when the peer starts.

  GET  /<file>                      a file of PKI_DIR/www (CRLs)
  POST /ocsp                        OCSP answered by `openssl ocsp` in file mode, signed by the
                                    responder certificate ocsp.pem
  GET  /ocsp/<base64>               the same for the request in the URL (the GET form of OCSP, the
                                    request's DER in Base64, URL-encoded); likewise for the other
                                    OCSP paths of the next lines
  POST /ocsp-issuer                 the same, signed by the issuing CA itself
  POST /ocsp-forged                 signed by rogue-ocsp.pem, a responder of another CA
  POST /ocsp-forged-nocerts         signed with the rogue key under the issuing CA's name, no
                                    certificates in the answer
  POST /ocsp-noeku                  signed by signer.pem: issued by the CA, not for OCSP
  POST /ocsp-critical               signed by ocsp-critical.pem: a responder of the CA with an
                                    unknown critical extension
  POST /ocsp-replay                 the first answer this path gave, for every later request
  POST /ocsp-aged/<age>/<cert>      made by ocsp_answer.py about PKI_DIR/<cert>.pem: thisUpdate
                                    <age> seconds ago, no nextUpdate, the request's nonce echoed
  POST /ocsp-ca/<dir>/<ca>          OCSP answered by `openssl ocsp` in file mode for the CA of
                                    PKI_DIR/<dir>/<ca>.pem (its database <dir>/<ca>/index.txt),
                                    signed by that CA itself (key <dir>/ca.key, or <dir>/<ca>.key)
  POST /premade/<name>              the bytes of PKI_DIR/premade/<name>, whatever the request: an
                                    answer a test made beforehand (ocsp_answer.py, openssl ocsp)
  POST /tsa-replay                  an RFC 3161 query (application/timestamp-query) answered by
                                    `openssl ts -reply` as the PKI's TSA (tsa.pem, section
                                    tsa_config of ca.cnf); the first answer, for every later query
  POST /tsa-unrelated               that TSA's answer, its token's signature then replaced by one
                                    made with signer.key, a key unrelated to the TSA certificate
  POST /ocsp-trylater               the unsigned error status tryLater
  POST /tsa, /tsa-*                 RFC 3161 answers of tsa_answer.py (PKI_DIR/tsa/ made by
                                    tests/pki/make-tsa.sh): good, other imprint, other nonce,
                                    rejection, broken signature, an authority of
                                    the rogue CA, a second authority, one under an
                                    unknown root, signers that are no authority, a
                                    token naming another signing certificate
  POST /ocsp-garbage                bytes that are no OCSP response
  ANY  /status/<code>               an empty answer with that HTTP status
  ANY  /r<code>/<n>/<rest>          redirect (status <code>) n times, then to /<rest>
  ANY  /to-https/<rest>             redirect to https on the same host and port
  ANY  /to-host/<host>/<rest>       redirect to http://<host>:<port>/<rest>
  GET  /auth/<file>                 401 with a Basic challenge until an Authorization header
                                    comes, then the file
  ANY  /big/<n>                     n bytes with a Content-Length
  ANY  /bigstream/<n>               n bytes without a Content-Length (ends at close)
  ANY  /slow/<ms>/<rest>            waits, then answers as /<rest>
  ANY  /trickle/<ms>/<rest>         the answer of /<rest>, status line and headers included, one
                                    byte every <ms> milliseconds
  ANY  /header-flood                a status line, then header lines without end
  ANY  /header-trickle/<ms>         a status line, then header lines without end, one byte every
                                    <ms> milliseconds
  ANY  /continue-forever/<ms>       "100 Continue" answers without end, one every <ms> milliseconds
                                    (0: as fast as the client reads them)
  ANY  /silent                      reads the request, then answers nothing until the client leaves
  ANY  /short/<n>/<rest>            the answer of /<rest> announcing <n> bytes more than it sends,
                                    then the connection closes
  ANY  /reset/<rest>                the headers and half the body of the answer of /<rest>, then a
                                    reset (RST) instead of the rest
  ANY  http://<host>/<rest>         as a proxy: answers as /<rest>; for the host
                                    needs-auth.invalid only after a Proxy-Authorization header
                                    (407 with a Basic challenge before), for the host
                                    refuses-login.invalid never (407 with a Basic challenge
                                    whatever the request carries)
  CONNECT <host>:<port>             as a proxy that opens no tunnel: for the host
                                    status-<code>.invalid an empty answer with that HTTP status
                                    (407 with a Basic challenge), 502 for any other host
"""
import base64
import binascii
import http.server
import io
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

import ocsp_answer
import tsa_answer

PKI = os.path.abspath(sys.argv[1])
PORT_FILE = sys.argv[2]
LOG_FILE = sys.argv[3]
LOG_LOCK = threading.Lock()
REPLAY = {}

RESPONDERS = {
    "/ocsp": ["-rsigner", "ocsp.pem", "-rkey", "ocsp.key"],
    "/ocsp-issuer": ["-rsigner", "inter.pem", "-rkey", "inter.key"],
    "/ocsp-forged": ["-rsigner", "rogue-ocsp.pem", "-rkey", "rogue.key"],
    "/ocsp-forged-nocerts": ["-rsigner", "fake-inter.pem", "-rkey", "rogue.key", "-resp_no_certs"],
    "/ocsp-noeku": ["-rsigner", "signer.pem", "-rkey", "signer.key"],
    "/ocsp-critical": ["-rsigner", "ocsp-critical.pem", "-rkey", "ocsp.key"],
    "/ocsp-replay": ["-rsigner", "ocsp.pem", "-rkey", "ocsp.key"],
}


def openssl_io(args, data):
    """Runs openssl with `args`, @IN@ standing for a file holding `data` and @OUT@ for the file it
    writes; the bytes written, or None when it fails."""
    with tempfile.TemporaryDirectory() as t:
        i, o = os.path.join(t, "in.der"), os.path.join(t, "out.der")
        with open(i, "wb") as f:
            f.write(data)
        cmd = ["openssl"] + [a.replace("@IN@", i).replace("@OUT@", o) for a in args]
        r = subprocess.run(cmd, cwd=PKI, capture_output=True)
        if r.returncode != 0 or not os.path.exists(o):
            sys.stderr.write(r.stderr.decode(errors="replace"))
            return None
        with open(o, "rb") as f:
            return f.read()


def ocsp(signer_args, request):
    return openssl_io(["ocsp", "-index", "inter/index.txt", "-CA", "inter.pem", "-ndays", "1",
                       "-reqin", "@IN@", "-respout", "@OUT@"] + signer_args, request)


def tsa(query):
    return openssl_io(["ts", "-reply", "-config", "ca.cnf", "-section", "tsa_config",
                       "-queryfile", "@IN@", "-out", "@OUT@"], query)


def der_children(buf, off):
    """Offsets of the elements inside the DER element at `off` (definite lengths only)."""
    _, start, end = der_element(buf, off)
    out = []
    while start < end:
        out.append(start)
        start = der_element(buf, start)[2]
    return out


def der_element(buf, off):
    """(tag, content start, end) of the DER element at `off`."""
    n, pos = buf[off + 1], off + 2
    if n & 0x80:
        k = n & 0x7F
        n, pos = int.from_bytes(buf[pos:pos + k], "big"), pos + k
    return buf[off], pos, pos + n


def resign(response, key):
    """The timestamp response with the signature of its token's first signer replaced by one over
    the same signed attributes made with `key` (RSA, SHA-256, as the TSA signs); None when the
    new signature has another length than the old one."""
    try:
        return resign_token(response, key)
    except (IndexError, StopIteration):
        return None  # an answer without a token


def resign_token(response, key):
    token = der_children(response, 0)[1]
    signed_data = der_children(response, der_children(response, token)[1])[0]
    signer = der_children(response, der_children(response, signed_data)[-1])[0]
    parts = der_children(response, signer)
    attrs = next(p for p in parts if response[p] == 0xA0)
    sig = [p for p in parts if response[p] == 0x04][-1]
    # The signature covers the signed attributes encoded as a SET.
    signed = b"\x31" + response[attrs + 1:der_element(response, attrs)[2]]
    value = openssl_io(["dgst", "-sha256", "-sign", key, "-out", "@OUT@", "@IN@"], signed)
    _, start, end = der_element(response, sig)
    if value is None or len(value) != end - start:
        return None
    return response[:start] + value + response[end:]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def record(self):
        entry = {"method": self.command, "path": self.path, "host": self.headers.get("Host"),
                 "auth": self.headers.get("Authorization"),
                 "proxy_auth": self.headers.get("Proxy-Authorization"),
                 "agent": self.headers.get("User-Agent"),
                 "ctype": self.headers.get("Content-Type")}
        with LOG_LOCK:
            with open(LOG_FILE, "a") as f:
                f.write(json.dumps(entry) + "\n")

    def body(self):
        n = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(n) if n > 0 else b""

    def reply(self, status, body=b"", ctype="application/octet-stream", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, status, location):
        self.reply(status, headers=[("Location", location)])

    def port(self):
        return self.server.server_address[1]

    def handle_any(self, path, data):
        if path.startswith("http://"):
            host, _, rest = path[len("http://"):].partition("/")
            name = host.split(":")[0]
            if name == "refuses-login.invalid" or (
                    name == "needs-auth.invalid" and not self.headers.get("Proxy-Authorization")):
                return self.reply(407, headers=[("Proxy-Authenticate", 'Basic realm="proxy"')])
            return self.handle_any("/" + rest, data)
        parts = path.split("/")
        if path.startswith("/slow/"):
            time.sleep(int(parts[2]) / 1000.0)
            return self.handle_any("/" + "/".join(parts[3:]), data)
        if path.startswith(MISBEHAVIOURS):
            try:
                return self.misbehave(path, parts, data)
            except (BrokenPipeError, ConnectionResetError, socket.timeout, OSError):
                return  # the client left, as it should
        if path.startswith("/status/"):
            return self.reply(int(parts[2]))
        if len(parts) > 3 and parts[1].startswith("r") and parts[1][1:].isdigit():
            n = int(parts[2])
            rest = "/".join(parts[3:])
            target = "/%s/%d/%s" % (parts[1], n - 1, rest) if n > 1 else "/" + rest
            return self.redirect(int(parts[1][1:]), target)
        if path.startswith("/to-https/"):
            return self.redirect(302, "https://127.0.0.1:%d/%s" % (self.port(), "/".join(parts[2:])))
        if path.startswith("/to-host/"):
            return self.redirect(302, "http://%s:%d/%s" % (parts[2], self.port(), "/".join(parts[3:])))
        if path.startswith("/big/"):
            return self.big(int(parts[2]), True)
        if path.startswith("/bigstream/"):
            return self.big(int(parts[2]), False)
        if self.command == "POST":
            return self.post(path, data)
        return self.get(path)

    def answer_of(self, path, data):
        """The bytes the peer answers to `path`, status line and headers included."""
        real = self.wfile
        self.wfile = io.BytesIO()
        try:
            self.handle_any(path, data)
            return self.wfile.getvalue()
        finally:
            self.wfile = real

    def misbehave(self, path, parts, data):
        self.close_connection = True
        # However the client behaves, the thread ends: a client that neither reads nor leaves
        # holds it at most this long.
        self.connection.settimeout(120)
        if path.startswith("/trickle/"):
            for b in self.answer_of("/" + "/".join(parts[3:]), data):
                self.wfile.write(bytes([b]))
                time.sleep(int(parts[2]) / 1000.0)
        elif path == "/header-flood":
            self.wfile.write(b"HTTP/1.0 200 OK\r\n")
            line = b"X-Flood: " + b"f" * 200 + b"\r\n"
            while True:
                self.wfile.write(line * 64)
        elif path.startswith("/header-trickle/"):
            self.wfile.write(b"HTTP/1.0 200 OK\r\n")
            while True:
                for b in b"X-Trickle: t\r\n":
                    self.wfile.write(bytes([b]))
                    time.sleep(int(parts[2]) / 1000.0)
        elif path.startswith("/continue-forever/"):
            pause = int(parts[2]) / 1000.0
            # Without a pause, as fast as the client reads: many answers a write.
            answers = b"HTTP/1.1 100 Continue\r\n\r\n" * (1 if pause else 256)
            while True:
                self.wfile.write(answers)
                time.sleep(pause)
        elif path == "/silent":
            while self.connection.recv(4096):
                pass
        elif path.startswith("/short/"):
            answer = self.answer_of("/" + "/".join(parts[3:]), data)
            head, _, body = answer.partition(b"\r\n\r\n")
            lines = [l for l in head.split(b"\r\n") if not l.lower().startswith(b"content-length:")]
            lines.append(b"Content-Length: %d" % (len(body) + int(parts[2])))
            self.wfile.write(b"\r\n".join(lines) + b"\r\n\r\n" + body)
        elif path.startswith("/reset/"):
            answer = self.answer_of("/" + "/".join(parts[2:]), data)
            head, _, body = answer.partition(b"\r\n\r\n")
            self.wfile.write(head + b"\r\n\r\n" + body[:len(body) // 2])
            time.sleep(0.05)
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()

    def big(self, n, with_length):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if with_length:
            self.send_header("Content-Length", str(n))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        try:
            while n > 0:
                chunk = min(n, 65536)
                self.wfile.write(b"0" * chunk)
                n -= chunk
        except (BrokenPipeError, ConnectionResetError):
            pass

    def post(self, path, data):
        if path == "/ocsp-trylater":
            return self.reply(200, bytes.fromhex("30030a0103"), "application/ocsp-response")
        if path == "/ocsp-garbage":
            return self.reply(200, b"\x30\x82\x01\x00 this is no OCSP response", "application/ocsp-response")
        parts = path.split("/")
        if path.startswith("/ocsp-aged/"):
            cert = os.path.basename(parts[3]) if len(parts) > 3 else ""
            if not cert or not os.path.isfile(os.path.join(PKI, cert + ".pem")):
                return self.reply(404)
            answer = ocsp_answer.make_answer(PKI, cert, int(parts[2]), None, data)
            return self.reply(200, answer, "application/ocsp-response")
        if path.startswith("/ocsp-ca/"):
            rel = os.path.normpath("/".join(parts[2:]))
            if rel.startswith("..") or os.path.isabs(rel) or not os.path.isfile(os.path.join(PKI, rel + ".pem")):
                return self.reply(404)
            key = rel + ".key"
            if not os.path.isfile(os.path.join(PKI, key)):
                key = os.path.join(os.path.dirname(rel), "ca.key")
            answer = openssl_io(["ocsp", "-index", rel + "/index.txt", "-CA", rel + ".pem", "-ndays", "1",
                                 "-rsigner", rel + ".pem", "-rkey", key, "-reqin", "@IN@", "-respout", "@OUT@"],
                                data)
            if answer is None:
                return self.reply(500)
            return self.reply(200, answer, "application/ocsp-response")
        if path.startswith("/premade/"):
            name = os.path.basename(os.path.normpath("/" + "/".join(parts[2:])))
            full = os.path.join(PKI, "premade", name)
            if not name or not os.path.isfile(full):
                return self.reply(404)
            with open(full, "rb") as f:
                return self.reply(200, f.read(), "application/ocsp-response")
        if path in ("/tsa-replay", "/tsa-unrelated"):
            answer = REPLAY.get(path) or tsa(data)
            if answer is not None and path == "/tsa-unrelated":
                answer = resign(answer, "signer.key")
            if answer is not None and path == "/tsa-replay":
                REPLAY[path] = answer
        elif path.startswith("/tsa"):
            answer = tsa_answer.answer(PKI, path, data)
        if path.startswith("/tsa"):
            if answer is None:
                return self.reply(500)
            return self.reply(200, answer, "application/timestamp-reply")
        if path in RESPONDERS:
            if path == "/ocsp-replay" and path in REPLAY:
                answer = REPLAY[path]
            else:
                answer = ocsp(RESPONDERS[path], data)
                if path == "/ocsp-replay" and answer:
                    REPLAY[path] = answer
            if answer is None:
                return self.reply(500)
            return self.reply(200, answer, "application/ocsp-response")
        return self.reply(404)

    def get(self, path):
        parts = path.split("/")
        responder = "/" + parts[1] if len(parts) > 2 else ""
        if responder in RESPONDERS:
            try:
                request = base64.b64decode(urllib.parse.unquote("/".join(parts[2:])), validate=True)
            except (binascii.Error, ValueError):
                return self.reply(400)
            return self.post(responder, request)
        if path.startswith("/auth/"):
            if not self.headers.get("Authorization"):
                return self.reply(401, headers=[("WWW-Authenticate", 'Basic realm="crl"')])
            return self.get("/" + "/".join(parts[2:]))
        name = os.path.normpath("/" + path.split("?")[0]).lstrip("/")
        full = os.path.join(PKI, "www", name)
        if not name or not os.path.isfile(full):
            return self.reply(404)
        with open(full, "rb") as f:
            return self.reply(200, f.read(), "application/pkix-crl")

    def do_GET(self):
        self.record()
        self.handle_any(self.path, b"")

    def do_POST(self):
        data = self.body()
        self.record()
        self.handle_any(self.path, data)

    def do_CONNECT(self):
        self.record()
        host = self.path.rpartition(":")[0]
        code = host[len("status-"):-len(".invalid")] if host.startswith("status-") and host.endswith(
            ".invalid") else ""
        code = int(code) if code.isdigit() and 300 <= int(code) < 600 else 502
        self.reply(code, headers=[("Proxy-Authenticate", 'Basic realm="proxy"')] if code == 407 else [])


MISBEHAVIOURS = ("/trickle/", "/header-flood", "/header-trickle/", "/continue-forever/", "/silent", "/short/",
                 "/reset/")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def bind():
    # Ports asked for first (a comma-separated list, for which the caller holds a PKI already),
    # then any port.
    wanted = [int(p) for p in sys.argv[4].split(",") if p] if len(sys.argv) > 4 else []
    for port in wanted:
        try:
            return Server(("127.0.0.1", port), Handler)
        except OSError:
            pass
    return Server(("127.0.0.1", 0), Handler)


server = bind()
tmp = PORT_FILE + ".new"
with open(tmp, "w") as f:
    f.write(str(server.server_address[1]))
os.rename(tmp, PORT_FILE)
server.serve_forever()
