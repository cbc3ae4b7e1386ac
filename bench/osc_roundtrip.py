#!/usr/bin/env python3
"""Round trip of "/info/audioConfiguration" against the daemon and against a minimal liblo server,
and the daemon's CPU use while idle. Runs in a private network namespace (tests/system/isolate),
so the unit's fixed ports are its own.

    python3 bench/osc_roundtrip.py [--build build/h-osc] [--requests 20000] [--idle 30]

Needs the targets zentar, unitsim and osc_echo_server built in the build directory.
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

CONTROL_PORT = 10000
ECHO_PORT = 10002
REQUEST = "/info/audioConfiguration"


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build", "h-osc"))
    parser.add_argument("--requests", type=int, default=20000)
    parser.add_argument("--warmup", type=int, default=1000)
    parser.add_argument("--idle", type=float, default=30.0, help="seconds of idle CPU measurement")
    return parser.parse_args()


def isolate():
    """Runs this script again inside a private network namespace, unless it already is in one."""
    if os.environ.get("ZENTAR_ISOLATED") == "1":
        return
    command = [os.path.join(SOURCE, "tests", "system", "isolate"), sys.executable, "-u", *sys.argv]
    os.execv(command[0], command)


def encoded_request():
    """The request as liblo encodes it, caught on a plain socket."""
    catcher = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    catcher.bind(("127.0.0.1", 0))
    catcher.settimeout(5)
    liblo.send(("127.0.0.1", catcher.getsockname()[1]), REQUEST)
    data = catcher.recv(2048)
    catcher.close()
    return data


def round_trips(port, request, count, warmup):
    """Microseconds from send to reply, one request in flight at a time."""
    client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    client.bind(("127.0.0.1", 0))
    client.settimeout(2)
    target = ("127.0.0.1", port)
    clock = time.perf_counter_ns
    samples = []
    lost = 0
    for index in range(warmup + count):
        start = clock()
        client.sendto(request, target)
        try:
            reply = client.recv(2048)
        except socket.timeout:
            lost += 1
            continue
        elapsed = clock() - start
        if not reply.startswith(b"/reply/info/audioConfiguration\0"):
            raise RuntimeError(f"unexpected reply {reply[:40]!r}")
        if index >= warmup:
            samples.append(elapsed / 1000.0)
    client.close()
    return samples, lost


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


def report(name, samples, lost):
    print(f"  {name:<22} median {statistics.median(samples):7.1f} us   p99 {percentile(samples, 0.99):7.1f} us   "
          f"mean {statistics.fmean(samples):7.1f} us   ({len(samples)} requests, {lost} lost)")


def main():
    options = arguments()
    isolate()
    build = os.path.abspath(options.build)
    for program in ("zentar", "unitsim", "osc_echo_server"):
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

        print(f"round trip of {REQUEST} on loopback, one request in flight:")
        daemon_samples, daemon_lost = round_trips(CONTROL_PORT, request, options.requests, options.warmup)
        report("zentar", daemon_samples, daemon_lost)

        echo = subprocess.Popen([os.path.join(build, "bin", "osc_echo_server"), str(ECHO_PORT)],
                                stdout=subprocess.DEVNULL)
        wait_until_answering(ECHO_PORT, request)
        echo_samples, echo_lost = round_trips(ECHO_PORT, request, options.requests, options.warmup)
        report("minimal liblo server", echo_samples, echo_lost)

        median_ratio = statistics.median(daemon_samples) / statistics.median(echo_samples)
        p99_ratio = percentile(daemon_samples, 0.99) / percentile(echo_samples, 0.99)
        print(f"  ratio zentar / liblo: median {median_ratio:.2f}   p99 {p99_ratio:.2f}")
    finally:
        for process in (echo, daemon):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        log.close()
        unit.close()


if __name__ == "__main__":
    main()
