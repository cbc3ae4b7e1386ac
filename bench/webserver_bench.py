#!/usr/bin/env python3
"""Static file throughput of the web server against a plain civetweb serving the same directory
(wrk, on 127.0.0.1), and the time to answer "/" with the daemon running. Runs in a private network
namespace (tests/system/isolate), so the unit's fixed ports are its own.

    python3 bench/webserver_bench.py [--build build/h-web] [--seconds 5] [--connections 4] [--views 50]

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

WEB_PORT = 8080
CIVETWEB_PORT = 8081
FILES = [("the configuration template", "/ZENTARConfig.html"), ("a 1 MiB file", "/bench-1MiB.bin")]


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build", "h-web"))
    parser.add_argument("--seconds", type=int, default=5, help="wrk run per server and file")
    parser.add_argument("--connections", type=int, default=4)
    parser.add_argument("--views", type=int, default=50, help='page views of "/" to time')
    return parser.parse_args()


def install_tools():
    if shutil.which("wrk") and shutil.which("civetweb"):
        return
    environment = dict(os.environ, ZENTAR_EXTRA_PACKAGES="wrk civetweb")
    subprocess.run([os.path.join(SOURCE, "scripts", "setup")], env=environment, check=True)


def isolate():
    """Runs this script again inside a private network namespace, unless it already is in one."""
    if os.environ.get("ZENTAR_ISOLATED") == "1":
        return
    command = [os.path.join(SOURCE, "tests", "system", "isolate"), sys.executable, "-u", *sys.argv]
    os.execv(command[0], command)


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
        with open(os.path.join(htdocs, "bench-1MiB.bin"), "wb") as file:
            file.write(os.urandom(1 << 20))
        server.start("-document_root", htdocs, "-listening_port", str(WEB_PORT))
        civetweb = subprocess.Popen(["civetweb", "-document_root", htdocs, "-listening_ports", str(CIVETWEB_PORT)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_port(CIVETWEB_PORT)

        print(f"Static files: wrk, {options.connections} connections, {options.seconds} s per run, 127.0.0.1")
        for what, path in FILES:
            ours = wrk(WEB_PORT, path, options.seconds, options.connections)
            plain = wrk(CIVETWEB_PORT, path, options.seconds, options.connections)
            print(f"  {what} ({path}):")
            print(f"    webserver  {ours[0]:10.0f} requests/s {ours[1] / 1e6:9.1f} MB/s")
            print(f"    civetweb   {plain[0]:10.0f} requests/s {plain[1] / 1e6:9.1f} MB/s")
            print(f"    ratio      {ours[0] / plain[0]:10.2f}")

        time_views(WEB_PORT, 3)  # the first views pay for the page template's first read
        times = time_views(WEB_PORT, options.views)
        print(f'Answer to "/" with the daemon running, {options.views} views, one connection each:')
        print(f"  median {statistics.median(times) * 1e3:.2f} ms, min {min(times) * 1e3:.2f} ms, "
              f"max {max(times) * 1e3:.2f} ms")
    finally:
        if civetweb:
            civetweb.terminate()
            civetweb.wait(timeout=30)
        server.close()
        unit.close()


if __name__ == "__main__":
    main()
