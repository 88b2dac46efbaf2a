#!/usr/bin/env python3
"""HTTPS server for the analytics tests, on 127.0.0.1 only.

usage: https_server.py FOLDER [CERTIFICATES]
       https_server.py --make-certificates CERTIFICATES
Takes a test CA (ca.pem), an unrelated CA (other_ca.pem) and a server certificate for 127.0.0.1
from the folder CERTIFICATES, made there with the openssl command when missing (once: the build
makes them with --make-certificates; without CERTIFICATES, in FOLDER), puts copies of both CAs
into FOLDER, then serves on a free port written to FOLDER/port. Each POST is answered as FOLDER/answer says at that moment: a status code
("200", "503"), or "silent" to hold the connection without answering until the client closes it. Each request is
appended to FOLDER/requests.jsonl as one JSON line before it is answered.

A GET of /NAME serves FOLDER/files/NAME (404 when there is none). The query changes how:
"status=N" answers N with an empty body, "redirect=URL" sends there, "nolength" sends no Content-Length (the end of the
body is the end of the connection), "cut" announces the whole length and closes after half, "slow=N" sends N bytes every tenth of a
second, "stall" sends the head and then nothing.
"""
import fcntl
import http.server
import json
import os
import shutil
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

if sys.argv[1] == "--make-certificates":
    folder = None
else:
    folder = sys.argv[1]
log_lock = threading.Lock()


def path(name):
    return os.path.join(folder, name)


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


CERTIFICATE_FILES = ("ca.pem", "other_ca.pem", "server.pem", "server.key")


# RSA keys: wine's certificate checks reject about one ECDSA signature in 64 (those whose r or s
# is shorter than 32 bytes), which would fail the Windows build's tests now and then. Making
# three RSA keys takes seconds on a busy machine, so they are made once for every server; they
# stay valid for years, as long as the build folder that holds them.
def make_certificates(into):
    os.makedirs(into, exist_ok=True)
    with open(os.path.join(into, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)  # servers starting together make them once
        if all(os.path.exists(os.path.join(into, name)) for name in CERTIFICATE_FILES):
            return
        work = os.path.join(into, "making")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        at = lambda name: os.path.join(work, name)

        def make_ca(name):
            openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", at(name + ".key"),
                    "-out", at(name + ".pem"), "-days", "3650", "-subj", "/CN=" + name)

        make_ca("ca")
        make_ca("other_ca")
        openssl("req", "-newkey", "rsa:2048", "-nodes",
                "-keyout", at("server.key"), "-out", at("server.csr"), "-subj", "/CN=127.0.0.1")
        with open(at("server.ext"), "w") as ext:
            ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
        openssl("x509", "-req", "-in", at("server.csr"), "-CA", at("ca.pem"), "-CAkey", at("ca.key"),
                "-CAcreateserial", "-out", at("server.pem"), "-days", "3650", "-extfile", at("server.ext"))
        # The server's files last: their presence says the set is whole.
        for name in ("ca.pem", "other_ca.pem", "server.key", "server.pem"):
            os.replace(at(name), os.path.join(into, name))
        shutil.rmtree(work, ignore_errors=True)


def current_answer():
    try:
        with open(path("answer")) as f:
            return f.read().strip() or "200"
    except FileNotFoundError:
        return "200"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        answer = current_answer()
        record = {
            "method": "POST",
            "path": self.path,
            "content_type": self.headers.get("Content-Type"),
            "expect": self.headers.get("Expect"),
            "body": body.decode("utf-8", errors="replace"),
            "answer": answer,
        }
        with log_lock, open(path("requests.jsonl"), "a") as log:
            log.write(json.dumps(record) + "\n")
        if answer == "silent":
            # Held until the client lets go: only its own time-out ends the request.
            try:
                while self.rfile.read(1):
                    pass
            except OSError:
                pass
            self.close_connection = True
            return
        status = int(answer)
        payload = b"" if status in (204, 304) else b'{"status":"ignored"}'
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        if payload:
            self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        with log_lock, open(path("requests.jsonl"), "a") as log:
            record = {"method": "GET", "path": self.path, "content_type": None, "expect": None, "body": "",
                      "answer": url.query}
            log.write(json.dumps(record) + "\n")
        if "redirect" in query:
            self.send_response(302)
            self.send_header("Location", query["redirect"][0])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if "status" in query:
            self.send_response(int(query["status"][0]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        name = os.path.basename(urllib.parse.unquote(url.path))
        try:
            with open(os.path.join(folder, "files", name), "rb") as f:
                body = f.read()
        except OSError:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if "nolength" in query:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(body)))
            if "slow" in query or "stall" in query:
                # A client that gives up must not find this connection again (wine pools them).
                self.send_header("Connection", "close")
        self.end_headers()
        if "stall" in query:
            self.wfile.flush()
            time.sleep(30)
            self.close_connection = True
            return
        if "slow" in query:
            step = int(query["slow"][0])
            try:
                for at in range(0, len(body), step):
                    self.wfile.write(body[at:at + step])
                    self.wfile.flush()
                    time.sleep(0.1)
            except OSError:
                pass  # the client gave up
            self.close_connection = True
            return
        if "cut" in query:
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(body)


def stop_with_parent():
    """Ends the server when the test that started it, or the test's folder, is gone."""
    parent = os.getppid()
    while os.getppid() == parent and os.path.isdir(folder):
        time.sleep(0.2)
    os._exit(0)


def main():
    threading.Thread(target=stop_with_parent, daemon=True).start()
    certificates = sys.argv[2] if len(sys.argv) > 2 else folder
    make_certificates(certificates)
    if os.path.abspath(certificates) != os.path.abspath(folder):
        for name in ("ca.pem", "other_ca.pem"):
            shutil.copy(os.path.join(certificates, name), path(name))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(certificates, "server.pem"), os.path.join(certificates, "server.key"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(path("port.tmp"), "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(path("port.tmp"), path("port"))
    server.serve_forever()


if __name__ == "__main__":
    if folder is None:
        make_certificates(sys.argv[2])
    else:
        main()
