#!/usr/bin/env python3
"""Memory the web server takes for large request bodies: parallel posts to a page that does not
exist (civetweb answers 404 without the handler wanting the body) and to the upload URI (read
for the handler, within the server's budget). Prints the server's resident memory before, at its
peak (VmHWM) and after each round. Runs in a private network namespace (tests/system/isolate).

    python3 bench/webserver_body_memory.py [--build build/dev] [--program path/to/webserver]
                                           [--posts 8] [--mebibytes 63]

Needs the targets webserver and unitsim built in the build directory.
"""

import argparse
import http.client
import os
import re
import sys
import threading
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "system"))

from unit import Unit  # noqa: E402
from webserver import WebServer  # noqa: E402
from benchrun import isolate  # noqa: E402

CHUNK = b"x" * 65536


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build", "dev"))
    parser.add_argument("--program", help="another webserver binary to measure (an older build)")
    parser.add_argument("--posts", type=int, default=8)
    parser.add_argument("--mebibytes", type=int, default=63)
    return parser.parse_args()


def memory(pid):
    with open(f"/proc/{pid}/status") as status:
        text = status.read()
    return {name: int(re.search(rf"^{name}:\s+(\d+) kB", text, re.MULTILINE).group(1)) // 1024
            for name in ("VmRSS", "VmHWM")}


def post(port, path, size, statuses):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    try:
        connection.putrequest("POST", path)
        connection.putheader("Content-Length", str(size))
        connection.putheader("Content-Type", "multipart/form-data; boundary=B")
        connection.endheaders()
        sent = 0
        while sent < size:
            piece = CHUNK[:min(len(CHUNK), size - sent)]
            connection.send(piece)
            sent += len(piece)
        statuses.append(connection.getresponse().status)
    except OSError as error:
        # The server may answer and close before the whole body is sent (404, 503).
        statuses.append(type(error).__name__)
    finally:
        connection.close()


def round_of_posts(server, path, posts, size):
    statuses = []
    threads = [threading.Thread(target=post, args=(server.port, path, size, statuses)) for _ in range(posts)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return statuses


def main():
    options = arguments()
    isolate()
    unit = Unit(options.build, SOURCE)
    server = WebServer(unit)
    if options.program:
        server.program = lambda: options.program
    size = options.mebibytes * 1024 * 1024
    try:
        server.start()
        print(f"{options.posts} parallel posts of {options.mebibytes} MiB, server memory in MiB")
        for path in ("/missing-page.html", "/handle_upload_request"):
            before = memory(server.process.pid)
            statuses = round_of_posts(server, path, options.posts, size)
            # The workers let go of the requests just after the answers went out.
            time.sleep(1)
            after = memory(server.process.pid)
            print(f"{path:24} before {before['VmRSS']:5}  peak {after['VmHWM']:5}  after {after['VmRSS']:5}"
                  f"  answers {sorted(map(str, statuses))}")
            if server.process.poll() is not None:
                print("the server ended (an upload starts the updater)")
                break
    finally:
        server.close()
        unit.close()


if __name__ == "__main__":
    main()
