#!/usr/bin/env python3
"""Static file throughput of the web server against a plain civetweb serving the same directory
(wrk, on 127.0.0.1), and the time to answer "/" with the daemon running. Runs in a private network
namespace (tests/system/isolate), so the unit's fixed ports are its own.

    python3 bench/webserver_bench.py [--build build/release] [--seconds 5] [--connections 4] [--views 50]

Needs the targets webserver, zentar and unitsim built in the build directory; installs wrk and
civetweb (Debian packages) through scripts/setup when they are missing.
"""

import argparse
import http.client
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "system"))

from unit import Unit  # noqa: E402
from webserver import WebServer  # noqa: E402
from benchrun import figure, isolate, stop  # noqa: E402

WEB_PORT = 8080
CIVETWEB_PORT = 8081
FILES = [("an 8 KiB file", "/bench-8KiB.bin", "8 KB"), ("a 1 MiB file", "/bench-1MiB.bin", "1 MiB")]


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build", "release"))
    parser.add_argument("--seconds", type=int, default=5, help="wrk run per server and file")
    parser.add_argument("--connections", type=int, default=4)
    parser.add_argument("--views", type=int, default=50, help='page views of "/" to time')
    parser.add_argument("--rounds", type=int, default=3, help="alternating wrk runs per server and file")
    return parser.parse_args()


def install_tools():
    if shutil.which("wrk") and shutil.which("civetweb"):
        return
    environment = dict(os.environ, ZENTAR_EXTRA_PACKAGES="wrk civetweb")
    subprocess.run([os.path.join(SOURCE, "scripts", "setup")], env=environment, check=True)


def wait_for_port(port, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=2)
            connection.request("HEAD", "/update.html")
            connection.getresponse().read()
            connection.close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing answers on port {port}")


def wrk(port, path, seconds, connections):
    """Requests and bytes per second."""
    threads = min(2, connections)
    result = subprocess.run(["wrk", f"-t{threads}", f"-c{connections}", f"-d{seconds}s",
                             f"http://127.0.0.1:{port}{path}"], capture_output=True, text=True,
                            timeout=seconds + 60, check=True)
    output = result.stdout
    if "Non-2xx" in output or "Socket errors" in output:
        raise RuntimeError(f"wrk saw failures:\n{output}")
    requests = float(re.search(r"Requests/sec:\s+([\d.]+)", output).group(1))
    transfer = re.search(r"Transfer/sec:\s+([\d.]+)(\w+)", output)
    scale = {"B": 1, "KB": 1e3, "MB": 1e6, "GB": 1e9}[transfer.group(2)]
    return requests, float(transfer.group(1)) * scale


def wrk_latency(port, path, seconds, connections):
    """Median and p99 latency in seconds, and requests per second, from wrk --latency."""
    result = subprocess.run(["wrk", f"-t{min(2, connections)}", f"-c{connections}", f"-d{seconds}s", "--latency",
                             f"http://127.0.0.1:{port}{path}"], capture_output=True, text=True,
                            timeout=seconds + 60, check=True)
    output = result.stdout
    # The page's answers close their connections, which wrk counts as read errors.
    if "Non-2xx" in output or re.search(r"Socket errors: connect [1-9]", output):
        raise RuntimeError(f"wrk saw failures:\n{output}")
    scale = {"us": 1e-6, "ms": 1e-3, "s": 1.0}
    def percentile(name):
        value, unit = re.search(rf"^\s+{name}\s+([\d.]+)(us|ms|s)$", output, re.MULTILINE).groups()
        return float(value) * scale[unit]
    return percentile("50%"), percentile("99%"), float(re.search(r"Requests/sec:\s+([\d.]+)", output).group(1))


def time_views(port, views):
    """Seconds from sending the request to the last byte of the answer, one connection per view."""
    times = []
    for _ in range(views):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        start = time.perf_counter()
        connection.request("GET", "/")
        response = connection.getresponse()
        body = response.read()
        times.append(time.perf_counter() - start)
        connection.close()
        if response.status != 200 or b"Current configuration" not in body:
            raise RuntimeError(f'"/" answered {response.status}: {body[:300]!r}')
    return times


def main():
    options = arguments()
    options.build = os.path.abspath(options.build)
    install_tools()
    isolate()
    unit = Unit(options.build, SOURCE)
    server = WebServer(unit)
    civetweb = None
    try:
        unit.unitsim("ports", "defaults")
        unit.start("--log", "information")
        unit.wait_for_panel(lambda rows: rows[0].startswith("192.168.0.1"))
        htdocs = server.document_root
        for name, size in (("bench-8KiB.bin", 8 << 10), ("bench-1MiB.bin", 1 << 20)):
            with open(os.path.join(htdocs, name), "wb") as file:
                file.write(os.urandom(size))
        server.start("-document_root", htdocs, "-listening_port", str(WEB_PORT))
        civetweb = subprocess.Popen(["civetweb", "-document_root", htdocs, "-listening_ports", str(CIVETWEB_PORT)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_port(CIVETWEB_PORT)

        print(f"Static files: wrk, {options.connections} connections, {options.seconds} s per run, 127.0.0.1")
        for what, path, short in FILES:
            # Alternating runs, medians kept: both servers see the same load.
            runs = {"webserver": [], "civetweb": []}
            for _ in range(options.rounds):
                runs["webserver"].append(wrk(WEB_PORT, path, options.seconds, options.connections))
                runs["civetweb"].append(wrk(CIVETWEB_PORT, path, options.seconds, options.connections))
            ours = statistics.median(run[0] for run in runs["webserver"])
            plain = statistics.median(run[0] for run in runs["civetweb"])
            print(f"  {what} ({path}):")
            for name in ("webserver", "civetweb"):
                for requests, rate in runs[name]:
                    print(f"    {name:<10} {requests:10.0f} requests/s {rate / 1e6:9.1f} MB/s")
            print(f"    ratio      {ours / plain:10.2f}")
            figure(f"static {short} file, req/s", f"{ours:.0f}", f"{plain:.0f}", ours / plain, ">= 0.95")

        time_views(WEB_PORT, 3)  # the first views pay for the page template's first read
        times = time_views(WEB_PORT, options.views)
        print(f'Answer to "/" with the daemon running, {options.views} views, one connection each:')
        print(f"  median {statistics.median(times) * 1e3:.2f} ms, min {min(times) * 1e3:.2f} ms, "
              f"max {max(times) * 1e3:.2f} ms")
        figure('answer to "/", median', f"{statistics.median(times) * 1e3:.2f} ms", "-", "-", "< 2 ms")
        # Eight other clients loading files meanwhile: the page must not wait behind them.
        load = subprocess.Popen(["wrk", "-t2", "-c8", "-d120s", f"http://127.0.0.1:{WEB_PORT}/bench-8KiB.bin"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(1)
            times = time_views(WEB_PORT, options.views)
        finally:
            stop(load)
        print(f'The same while 8 other clients load a static file (wrk -c8):')
        print(f"  median {statistics.median(times) * 1e3:.2f} ms, max {max(times) * 1e3:.2f} ms")
        figure('answer to "/" beside 8 static clients, median', f"{statistics.median(times) * 1e3:.2f} ms", "-", "-",
               "< 2 ms")
        # Eight clients of "/" itself (wrk: a Python client would time its own lock): the handler
        # serves one at a time, so each waits for the others.
        median, p99, rate = wrk_latency(WEB_PORT, "/", options.seconds, 8)
        print(f'From 8 clients of "/" at once (wrk -c8), served one at a time:')
        print(f"  median {median * 1e3:.2f} ms, p99 {p99 * 1e3:.2f} ms, {rate:.0f} views/s")
        figure('answer to "/", 8 clients of "/", median', f"{median * 1e3:.2f} ms", "-", "-", "< 2 ms")
    finally:
        stop(civetweb)
        server.close()
        unit.close()


if __name__ == "__main__":
    main()
