#!/usr/bin/env python3
"""A small sync service for the tests, on 127.0.0.1 only.

It speaks the program's requests (state, init, pull, push below /api/sync/),
keeps one shared copy per identity in memory, and takes commands on stdin,
one JSON object per line, answering each with one JSON line on stdout:

  {"cmd": "fail_next", "status": 503, "body": {...} | "text", "path": "push"}
                                                               next request (to that path) fails
                                                               ("content_type" and "encoding" of a
                                                               text body may be given too)
  {"cmd": "delay_next", "seconds": 2}                          next answer waits
  {"cmd": "non_json_next"}                                     next answer is not JSON
  {"cmd": "endless_next", "path": "pull"}                      next answer (to that path) is a 200
                                                               whose chunked body does not end (it
                                                               stops by itself after 1 GiB); its log
                                                               entry's "sent" counts the bytes sent
  {"cmd": "overlong_next", "path": "pull", "length": N}        next answer declares N bytes, sends a
                                                               few and hangs up after 3 s
  {"cmd": "pull_pages", "mode": "stuck" | "creeping" | null}  pull pages say "more" with the cursor
                                                               left where it was, or moved by one
                                                               (for 500 pages, then as usual)
  {"cmd": "refuse", "keys": ["<k>", ...]}                     pushes of these keys refused
  {"cmd": "page_size", "size": 100}
  {"cmd": "log"}  /  {"cmd": "clear_log"}                     the requests seen
  {"cmd": "log_bodies", "on": false}
  {"cmd": "copy", "identity": "<id>"}                         a shared copy's items
  {"cmd": "set_verifier", "identity": "<id>", "verifier": "..."}
  {"cmd": "set_seq", "identity": "<id>", "seq": 1000}
  {"cmd": "bump_before_push", "by": 10}                       another device pushed meanwhile
  {"cmd": "inject", "identity": "<id>", "item": {...}}        an item put there by someone else
  {"cmd": "quit"}

The first line it writes is the port it listens on.
"""

import json
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

IDENTITY = "copy_id"
lock = threading.Lock()
copies = {}
faults = {"fail": [], "delay": [], "non_json": 0, "endless": [], "overlong": [], "pages": None, "paged": 0}
refused = set()
settings = {"page_size": 100, "log_bodies": True}
log = []


def copy_for(identity):
    if identity not in copies:
        copies[identity] = {"ready": False, "salt": None, "verifier": None, "seq": 0, "items": {}}
    return copies[identity]


def take_fault(waiting, name):
    for i, candidate in enumerate(waiting):
        if candidate.get("path") in (None, name):
            return waiting.pop(i)
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The head and the body of an answer go out as two writes; with Nagle's
    # algorithm the second waits for the client's delayed acknowledgement,
    # some 40 ms a request.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def answer(self, status, payload, raw=None, content_type=None):
        data = raw if raw is not None else json.dumps(payload, separators=(",", ":")).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type or ("text/plain" if raw is not None else "application/json"))
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        # The client's HTTP stack writes a body in pieces and leaves Nagle's
        # algorithm on, so a small last piece waits for the acknowledgement
        # of what went before; a connection that only receives delays that
        # acknowledgement by up to 40 ms, and on the loopback it did so for
        # nearly every push (a first sync of the benchmarks' shop waited 16 s
        # of its 19 s). Acknowledging at once keeps each exchange as fast as
        # the two ends can go.
        if hasattr(socket, "TCP_QUICKACK"):
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
        raw = self.rfile.read(length)
        path = self.path
        prefix = "/api/sync/"
        try:
            body = json.loads(raw.decode("utf-8"))
        except ValueError:
            body = None
        with lock:
            entry = {"path": path[len(prefix):] if path.startswith(prefix) else path,
                     "content_type": self.headers.get("Content-Type")}
            if settings["log_bodies"]:
                entry["body"] = body
            elif isinstance(body, dict) and isinstance(body.get("items"), list):
                entry["items"] = len(body["items"])
            log.append(entry)
            delay = faults["delay"].pop(0) if faults["delay"] else 0
            name = entry["path"]
            fail = take_fault(faults["fail"], name)
            non_json = faults["non_json"] > 0
            if non_json:
                faults["non_json"] -= 1
            endless = take_fault(faults["endless"], name)
            overlong = take_fault(faults["overlong"], name)
        if delay:
            time.sleep(delay)
        if fail is not None:
            fail_body = fail.get("body")
            if isinstance(fail_body, str):
                return self.answer(fail["status"], None, fail_body.encode(fail.get("encoding") or "utf-8"),
                                   fail.get("content_type"))
            return self.answer(fail["status"], fail_body if fail_body is not None else {})
        if non_json:
            return self.answer(200, None, b"<html>maintenance</html>")
        if endless is not None:
            return self.endless(entry)
        if overlong is not None:
            return self.overlong(overlong.get("length", 1 << 40))
        if not path.startswith(prefix) or not isinstance(body, dict):
            return self.answer(404, {"error": "Unknown request."})
        identity = body.get(IDENTITY)
        if not isinstance(identity, str) or not identity or not body.get("device_id") or body.get("app") != "kestrum":
            return self.answer(400, {"error": "Missing identity."})
        with lock:
            status, payload = self.serve(path[len(prefix):], body, copy_for(identity))
        self.answer(status, payload)

    def endless(self, entry):
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        item = b'{"k":"' + b"e" * 64 + b'","rev":1,"del":false,"blob":"' + b"A" * 1024 + b'"},'
        head = b'{"items":['
        piece = item * 1024
        sent = 0
        try:
            self.wfile.write(b"%x\r\n%s\r\n" % (len(head), head))
            while sent < 1 << 30:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                sent += len(piece)
            self.wfile.write(b"0\r\n\r\n")
        except OSError:
            pass
        with lock:
            entry["sent"] = sent

    def overlong(self, length):
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(length))
        self.end_headers()
        try:
            self.wfile.write(b'{"items":[')
            self.wfile.flush()
        except OSError:
            return
        time.sleep(3)

    def serve(self, name, body, copy):
        if name == "state":
            return 200, {"ready": copy["ready"], "salt": copy["salt"], "verifier": copy["verifier"]}
        if name == "init":
            if copy["ready"] and not body.get("reset"):
                return 409, {"error": "The shared copy is set up already."}
            copy["ready"] = True
            copy["salt"] = body.get("salt")
            copy["verifier"] = body.get("verifier")
            if body.get("reset"):
                copy["items"] = {}
            return 200, {"ok": True}
        if not copy["ready"]:
            return 409, {"error": "The shared copy is not set up."}
        if name == "pull":
            since = body.get("since", 0)
            newer = sorted((item for item in copy["items"].values() if item["seq"] > since),
                           key=lambda item: item["seq"])
            page = newer[:settings["page_size"]]
            more = len(newer) > len(page)
            seq = page[-1]["seq"] if page else max(since, copy["seq"])
            if faults["pages"] and faults["paged"] < 500:
                faults["paged"] += 1
                more = True
                seq = since if faults["pages"] == "stuck" else since + 1
            return 200, {"verifier": copy["verifier"],
                         "items": [{"k": i["k"], "rev": i["rev"], "del": i["del"], "blob": i["blob"]} for i in page],
                         "seq": seq, "more": more}
        if name == "push":
            copy["seq"] += settings.pop("bump_before_push", 0)
            accepted = []
            for item in body.get("items", []):
                k = item.get("k")
                if k in refused:
                    continue
                old = copy["items"].get(k)
                if old is not None and old["rev"] > item.get("rev", 0):
                    continue
                copy["seq"] += 1
                copy["items"][k] = {"k": k, "rev": item.get("rev"), "del": bool(item.get("del")),
                                    "blob": item.get("blob"), "seq": copy["seq"]}
                accepted.append(k)
            return 200, {"accepted": accepted, "seq": copy["seq"]}
        return 404, {"error": "Unknown request."}


def command(line):
    request = json.loads(line)
    name = request.get("cmd")
    with lock:
        if name == "fail_next":
            faults["fail"].append({"status": request.get("status", 500), "body": request.get("body"),
                                   "path": request.get("path"), "content_type": request.get("content_type"),
                                   "encoding": request.get("encoding")})
        elif name == "delay_next":
            faults["delay"].append(request.get("seconds", 1))
        elif name == "non_json_next":
            faults["non_json"] += 1
        elif name == "endless_next":
            faults["endless"].append({"path": request.get("path")})
        elif name == "overlong_next":
            faults["overlong"].append({"path": request.get("path"), "length": request.get("length")})
        elif name == "pull_pages":
            faults["pages"] = request.get("mode")
            faults["paged"] = 0
        elif name == "refuse":
            refused.clear()
            refused.update(request.get("keys", []))
        elif name == "page_size":
            settings["page_size"] = request.get("size", 100)
        elif name == "log_bodies":
            settings["log_bodies"] = bool(request.get("on"))
        elif name == "log":
            return {"log": log}
        elif name == "clear_log":
            log.clear()
        elif name == "copy":
            copy = copy_for(request.get("identity"))
            return {"ready": copy["ready"], "seq": copy["seq"], "verifier": copy["verifier"],
                    "items": sorted(copy["items"].values(), key=lambda item: item["seq"])}
        elif name == "set_verifier":
            copy_for(request.get("identity"))["verifier"] = request.get("verifier")
        elif name == "set_seq":
            copy_for(request.get("identity"))["seq"] = request.get("seq")
        elif name == "bump_before_push":
            settings["bump_before_push"] = request.get("by", 1)
        elif name == "inject":
            copy = copy_for(request.get("identity"))
            item = dict(request.get("item"))
            copy["seq"] += 1
            item["seq"] = copy["seq"]
            copy["items"][item["k"]] = item
        elif name == "quit":
            return None
    return {"ok": True}


class Server(ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that gave up waiting (a time-out test) is not news


def main():
    server = Server(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdout.write("%d\n" % server.server_address[1])
    sys.stdout.flush()
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        reply = command(line)
        if reply is None:
            break
        sys.stdout.write(json.dumps(reply, separators=(",", ":")) + "\n")
        sys.stdout.flush()
    server.shutdown()


if __name__ == "__main__":
    main()
