#!/usr/bin/env python3
"""The daemon's start-up on a simulated unit: from process start to the first answered OSC request
and to the first text on the front panel; then the resident memory of the daemon and the web
server after start, through 100,000 OSC requests and 10,000 page views of "/" (it must stay
flat). Runs in private namespaces (tests/system/isolate), so the unit's fixed ports are its own.

    python3 bench/startup_bench.py [--build build/release] [--starts 5] [--requests 100000] [--views 10000]

Needs the targets zentar, webserver, unitsim and osc_client built in the build directory.
"""

import argparse
import http.client
import os
import re
import socket
import statistics
import subprocess
import sys
import threading
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "system"))

from unit import Unit  # noqa: E402
from webserver import WebServer  # noqa: E402
from benchrun import figure, isolate, stop  # noqa: E402

CONTROL_PORT = 10000
WEB_PORT = 8080
REQUEST = "/info/audioConfiguration"


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build", "release"))
    parser.add_argument("--starts", type=int, default=5, help="start-ups timed; medians kept")
    parser.add_argument("--requests", type=int, default=100000)
    parser.add_argument("--views", type=int, default=10000)
    return parser.parse_args()


def osc_request():
    """An OSC message without arguments, as bytes."""
    def padded(text):
        data = text.encode() + b"\0"
        return data + b"\0" * (-len(data) % 4)
    return padded(REQUEST) + padded(",")


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        return int(re.search(r"^VmRSS:\s+(\d+) kB", status.read(), re.MULTILINE).group(1))


def first_answer(started, deadline):
    """Seconds from started until the control port answers, asking every millisecond."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    probe.bind(("127.0.0.1", 0))
    probe.settimeout(0.001)
    request = osc_request()
    try:
        while time.monotonic() < deadline:
            probe.sendto(request, ("127.0.0.1", CONTROL_PORT))
            try:
                probe.recv(2048)
                return time.monotonic() - started
            except (socket.timeout, ConnectionRefusedError):
                pass
        raise RuntimeError("the daemon never answered")
    finally:
        probe.close()


def first_text(unit, started, deadline):
    """Seconds from started until the front panel shows text (read through unitsim, a few ms a look)."""
    while time.monotonic() < deadline:
        rows = unit.panel()
        if rows and any(row.strip() for row in rows):
            return time.monotonic() - started
    raise RuntimeError("the front panel never showed text")


def start_daemon(unit, build, log):
    command = [os.path.join(build, "bin", "zentar"), "--testMode", "on", "--log", "notice", "--foreground", "on"]
    return subprocess.Popen(command, env=unit.env, stdout=log, stderr=log)


def time_start(unit, build, log):
    """(seconds to the first OSC answer, seconds to the first panel text) of one start."""
    unit.unitsim("board", "zentar")
    unit.unitsim("ports", "defaults")
    results = {}
    started = time.monotonic()
    daemon = start_daemon(unit, build, log)
    try:
        deadline = started + 30
        answer = threading.Thread(target=lambda: results.update(osc=first_answer(started, deadline)))
        answer.start()
        results["lcd"] = first_text(unit, started, deadline)
        answer.join()
    finally:
        stop(daemon)
    return results["osc"], results["lcd"]


def views(port, count):
    """Page views of "/", one connection each as the server closes it."""
    for _ in range(count):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        connection.request("GET", "/")
        response = connection.getresponse()
        body = response.read()
        connection.close()
        if response.status != 200 or b"Current configuration" not in body:
            raise RuntimeError(f'"/" answered {response.status}: {body[:300]!r}')


def main():
    options = arguments()
    options.build = os.path.abspath(options.build)
    isolate()
    for program in ("zentar", "webserver", "unitsim", "osc_client"):
        if not os.access(os.path.join(options.build, "bin", program), os.X_OK):
            sys.exit(f"{program} is not built in {options.build}")
    unit = Unit(options.build, SOURCE)
    server = WebServer(unit)
    log = open(os.path.join(unit.root, "var", "log", "messages"), "a")
    daemon = None
    try:
        starts = [time_start(unit, options.build, log) for _ in range(options.starts)]
        osc = statistics.median(start[0] for start in starts)
        lcd = statistics.median(start[1] for start in starts)
        print(f"Start-up of the daemon, {options.starts} starts, {os.cpu_count()} cores:")
        for answer, text in starts:
            print(f"  first OSC answer {answer * 1e3:7.1f} ms   first panel text {text * 1e3:7.1f} ms")
        figure("start to first OSC answer, median", f"{osc * 1e3:.0f} ms", "-", "-", "(information)")
        figure("start to first LCD text, median", f"{lcd * 1e3:.0f} ms", "-", "-", "(information)")

        unit.unitsim("board", "zentar")
        unit.unitsim("ports", "defaults")
        daemon = start_daemon(unit, options.build, log)
        first_answer(time.monotonic(), time.monotonic() + 30)
        server.start("-document_root", server.document_root, "-listening_port", str(WEB_PORT))
        views(WEB_PORT, 1)
        samples = []

        def sample(when):
            samples.append((when, resident_kib(daemon.pid), resident_kib(server.process.pid)))

        sample("after start")
        client = os.path.join(options.build, "bin", "osc_client")
        half = options.requests // 2
        for done in (half, options.requests):
            subprocess.run([client, str(CONTROL_PORT), REQUEST, str(half), "0"], check=True, capture_output=True,
                           timeout=600)
            sample(f"after {done} OSC requests")
        half = options.views // 2
        for done in (half, options.views):
            views(WEB_PORT, half)
            sample(f"after {done} page views")
        print("Resident memory (KiB):")
        print(f"  {'':<28} {'zentar':>8} {'webserver':>10}")
        for when, ours, web in samples:
            print(f"  {when:<28} {ours:>8} {web:>10}")
        first, last = samples[0], samples[-1]
        figure("zentar resident memory, start / end", f"{first[1]} / {last[1]} KiB", "-",
               f"{last[1] / first[1]:.2f}", "flat")
        figure("webserver resident memory, start / end", f"{first[2]} / {last[2]} KiB", "-",
               f"{last[2] / first[2]:.2f}", "flat")
    finally:
        stop(daemon)
        server.close()
        log.close()
        unit.close()


if __name__ == "__main__":
    main()
