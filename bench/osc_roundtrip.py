#!/usr/bin/env python3
"""Round trip of "/info/audioConfiguration" against the daemon and against a minimal liblo server,
and the daemon's CPU use while idle. Runs in a private network namespace (tests/system/isolate),
so the unit's fixed ports are its own.

    python3 bench/osc_roundtrip.py [--build build/release] [--requests 20000] [--idle 60]

Needs the targets zentar, unitsim, osc_echo_server and osc_client built in the build directory.
"""

import argparse
import os
import socket
import statistics
import subprocess
import sys
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "system"))

try:
    import liblo
except ImportError:
    # python3-liblo is installed for the system interpreter; this may be another 3.x.
    sys.path.append("/usr/lib/python3/dist-packages")
    import liblo

from unit import Unit
from benchrun import figure, isolate, stop  # noqa: E402

CONTROL_PORT = 10000
ECHO_PORT = 10002
REQUEST = "/info/audioConfiguration"
CORE = 0


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build", "release"))
    parser.add_argument("--requests", type=int, default=20000)
    parser.add_argument("--warmup", type=int, default=1000)
    parser.add_argument("--idle", type=float, default=60.0, help="seconds of idle CPU measurement")
    parser.add_argument("--rounds", type=int, default=3, help="alternating runs per server; medians kept")
    return parser.parse_args()


def encoded_request():
    """The request as liblo encodes it, caught on a plain socket."""
    catcher = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    catcher.bind(("127.0.0.1", 0))
    catcher.settimeout(5)
    liblo.send(("127.0.0.1", catcher.getsockname()[1]), REQUEST)
    data = catcher.recv(2048)
    catcher.close()
    return data


def round_trips(client, port, count, warmup):
    """Median, p99 and mean round trip in microseconds and the requests lost, from the C client
    pinned to the core the server is pinned to: the work per request, without the scheduler's
    cross-core wake-ups."""
    result = subprocess.run(["taskset", "-c", str(CORE), client, str(port), REQUEST, str(count), str(warmup)],
                            capture_output=True, text=True, check=True, timeout=600)
    median, p99, mean, lost = result.stdout.split()
    return float(median), float(p99), float(mean), int(lost)


def pin(pid):
    """Every thread of the process onto the measuring core."""
    subprocess.run(["taskset", "-a", "-p", "-c", str(CORE), str(pid)], check=True, stdout=subprocess.DEVNULL)


def percentile(samples, fraction):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def wait_until_answering(port, request, seconds=20):
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    probe.bind(("127.0.0.1", 0))
    probe.settimeout(0.2)
    deadline = time.monotonic() + seconds
    try:
        while time.monotonic() < deadline:
            probe.sendto(request, ("127.0.0.1", port))
            try:
                probe.recv(2048)
                return
            except socket.timeout:
                pass
        raise RuntimeError(f"nothing answers on port {port}")
    finally:
        probe.close()


# Where an idle thread sleeps tells which one it is (the OSC server thread waits in poll).
SYSCALLS = {7: "poll", 35: "nanosleep", 128: "rt_sigtimedwait", 202: "futex", 230: "clock_nanosleep",
            232: "epoll_wait", 271: "ppoll"}


def thread_sample(pid, tid):
    """user + system clock ticks, voluntary context switches and the syscall it sleeps in."""
    with open(f"/proc/{pid}/task/{tid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    with open(f"/proc/{pid}/task/{tid}/status") as status:
        switches = next(int(line.split()[1]) for line in status if line.startswith("voluntary_ctxt_switches"))
    try:
        with open(f"/proc/{pid}/task/{tid}/syscall") as syscall:
            number = syscall.read().split()[0]
        sleeping_in = SYSCALLS.get(int(number), number) if number.lstrip("-").isdigit() else number
    except OSError:
        sleeping_in = "?"
    return int(fields[11]) + int(fields[12]), switches, sleeping_in


def process_ticks(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def threads_sample(pid):
    samples = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            samples[int(task)] = thread_sample(pid, task)
        except (FileNotFoundError, StopIteration):
            pass
    return samples


def idle_cpu(pid, seconds):
    """CPU per cent of one core for the process, and per thread (per cent, wake-ups a second, where
    it sleeps)."""
    hertz = os.sysconf("SC_CLK_TCK")
    total_before, threads_before = process_ticks(pid), threads_sample(pid)
    start = time.monotonic()
    time.sleep(seconds)
    total_after, threads_after = process_ticks(pid), threads_sample(pid)
    elapsed = time.monotonic() - start
    percent = lambda ticks: 100.0 * ticks / hertz / elapsed
    per_thread = []
    for tid, (ticks, switches, sleeping_in) in threads_after.items():
        ticks_before, switches_before, _ = threads_before.get(tid, (0, 0, ""))
        per_thread.append((percent(ticks - ticks_before), (switches - switches_before) / elapsed, sleeping_in, tid))
    return percent(total_after - total_before), sorted(per_thread, reverse=True), elapsed


def report(name, figures):
    median, p99, mean, lost = figures
    print(f"  {name:<22} median {median:7.1f} us   p99 {p99:7.1f} us   mean {mean:7.1f} us   ({lost} lost)")


def main():
    options = arguments()
    isolate()
    build = os.path.abspath(options.build)
    for program in ("zentar", "unitsim", "osc_echo_server", "osc_client"):
        if not os.access(os.path.join(build, "bin", program), os.X_OK):
            sys.exit(f"{program} is not built in {build}: cmake --build {options.build} --target {program}")

    request = encoded_request()
    unit = Unit(build, SOURCE)
    daemon = echo = None
    log = open(os.path.join(unit.root, "var", "log", "messages"), "a")
    try:
        unit.unitsim("board", "zentar")
        unit.unitsim("ports", "defaults")
        # Logging as on a unit: notice and above, no debug chatter.
        daemon = subprocess.Popen([os.path.join(build, "bin", "zentar"), "--testMode", "on", "--log", "notice",
                                   "--foreground", "on"], env=unit.env, stdout=log, stderr=log)
        wait_until_answering(CONTROL_PORT, request)

        time.sleep(2)
        percent, per_thread, elapsed = idle_cpu(daemon.pid, options.idle)
        print(f"daemon idle CPU over {elapsed:.1f} s: {percent:.2f} % of one core")
        for share, wakeups, sleeping_in, tid in per_thread:
            print(f"  thread {tid}: {share:5.2f} %, {wakeups:6.1f} wake-ups/s, sleeps in {sleeping_in}")

        figure("daemon idle CPU, one core", f"{percent:.2f} %", "-", "-", "< 0.5 %")

        echo = subprocess.Popen([os.path.join(build, "bin", "osc_echo_server"), str(ECHO_PORT)],
                                stdout=subprocess.DEVNULL)
        wait_until_answering(ECHO_PORT, request)
        pin(daemon.pid)
        pin(echo.pid)
        client = os.path.join(build, "bin", "osc_client")
        print(f"round trip of {REQUEST} on loopback, one request in flight, client and servers on core {CORE}, "
              f"{os.cpu_count()} cores:")
        rounds = {"zentar": [], "liblo": []}
        for _ in range(options.rounds):
            rounds["zentar"].append(round_trips(client, CONTROL_PORT, options.requests, options.warmup))
            rounds["liblo"].append(round_trips(client, ECHO_PORT, options.requests, options.warmup))
        for name, label in (("zentar", "zentar"), ("liblo", "minimal liblo server")):
            for figures in rounds[name]:
                report(label, figures)
        middle = lambda name, index: statistics.median(figures[index] for figures in rounds[name])
        median_ratio = middle("zentar", 0) / middle("liblo", 0)
        p99_ratio = middle("zentar", 1) / middle("liblo", 1)
        print(f"  ratio zentar / liblo: median {median_ratio:.2f}   p99 {p99_ratio:.2f}")
        figure("OSC round trip median, pinned", f"{middle('zentar', 0):.1f} us", f"{middle('liblo', 0):.1f} us",
               median_ratio, "<= 1.2")
        figure("OSC round trip p99, pinned", f"{middle('zentar', 1):.1f} us", f"{middle('liblo', 1):.1f} us",
               p99_ratio, "<= 1.5")
    finally:
        for process in (echo, daemon):
            stop(process)
        log.close()
        unit.close()


if __name__ == "__main__":
    main()
