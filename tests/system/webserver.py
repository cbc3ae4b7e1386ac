"""The configuration web server as a process under a unit root, and curl to talk to it."""

import os
import re
import signal
import subprocess
import tempfile
import time

# What AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer write when they find a fault.
SANITIZER_REPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")

SERVING = re.compile(r"serving \[(.*)\] on port (\S+)")

# Stands in for the firmware updater: records its arguments and process id, then ends.
UPDATER_STAND_IN = """#!/bin/sh
root=$(cd "$(dirname "$0")/../.." && pwd)
{
  echo "pid $$"
  for word in "$@"; do echo "arg $word"; done
} > "$root/run/updater-called"
"""


class Response:
    def __init__(self, head, body):
        lines = head.split("\r\n")
        self.status_line = lines[0]
        self.headers = [line for line in lines[1:] if line]
        self.body = body

    @property
    def status(self):
        return int(self.status_line.split()[1])

    @property
    def text(self):
        return self.body.decode("utf-8", "replace")

    def header(self, name):
        for line in self.headers:
            key, _, value = line.partition(":")
            if key.strip().lower() == name.lower():
                return value.strip()
        return None


def curl(url, *arguments, data=None, timeout=20, unit=None):
    """One request with curl, its body (if any) on standard input. The final response: after a
    digest challenge or a "100 Continue" curl shows several heads, the last is the answer's.
    With a unit, curl runs where that unit's programs run (a unit of a pair: its namespaces)."""
    with tempfile.NamedTemporaryFile() as body:
        command = ["curl", "-s", "-D", "-", "-o", body.name, "--max-time", str(timeout), *arguments]
        if data is not None:
            command += ["--data-binary", "@-"]
        command += [url]
        if unit:
            command = unit.command(command)
        result = subprocess.run(command, input=data, capture_output=True, timeout=timeout + 10)
        if result.returncode != 0:
            raise AssertionError(f"curl {' '.join(arguments)} {url} failed ({result.returncode}): {result.stderr!r}")
        heads = result.stdout.decode("latin-1").split("\r\n\r\n")
        head = [block for block in heads if block.startswith("HTTP/")][-1]
        return Response(head, body.read())


def page_text(path):
    """A page as the server sends it: every line of the file followed by CRLF."""
    with open(path, "rb") as file:
        data = file.read()
    lines = data.split(b"\n")
    return b"".join(line + b"\r\n" for line in lines)


class WebServer:
    def __init__(self, unit):
        self.unit = unit
        self.build = unit.build
        self.process = None
        self.port = None
        self.root = None
        self.stdout = ""
        self.stderr = ""
        self._out = None
        self._err = None

    @property
    def document_root(self):
        return os.path.join(self.unit.root, "var/www/htdocs")

    def program(self):
        return os.path.join(self.build, "bin", "webserver")

    def run(self, *arguments, timeout=30):
        """Runs the program to its end (for -A, -h and refused starts)."""
        return subprocess.run([self.program(), *arguments], env=self.unit.env, capture_output=True, text=True,
                              timeout=timeout)

    def start(self, *arguments, wait=True):
        """Starts the server; by default on the unit's document root and a free port."""
        if not arguments:
            arguments = ("-document_root", self.document_root, "-listening_port", "0")
        self._close_output()
        self._out = tempfile.TemporaryFile(mode="w+")
        self._err = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen(self.unit.command([self.program(), *arguments], cwd=self.unit.root),
                                        env=self.unit.env, stdout=self._out, stderr=self._err, text=True,
                                        cwd=self.unit.root)
        if wait:
            self.wait_until_serving()
        return self

    def read_output(self):
        for name, file in (("stdout", self._out), ("stderr", self._err)):
            if file:
                file.seek(0)
                setattr(self, name, file.read())
        return self.stdout, self.stderr

    def wait_until_serving(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            stdout, stderr = self.read_output()
            match = SERVING.search(stdout)
            if match:
                self.root, self.port = match.group(1), int(match.group(2))
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.02)
        raise AssertionError(f"webserver did not start:\n{self.stdout}\n{self.stderr}")

    def url(self, path="/"):
        return f"http://127.0.0.1:{self.port}{path}"

    def get(self, path="/", *arguments):
        return curl(self.url(path), *arguments, unit=self.unit)

    def post(self, path, data, *arguments):
        return curl(self.url(path), *arguments, data=data.encode() if isinstance(data, str) else data, unit=self.unit)

    def _close_output(self):
        for file in (self._out, self._err):
            if file:
                file.close()
        self._out = self._err = None

    def close(self):
        self.stop()
        self._close_output()

    def wait(self, timeout=30):
        status = self.process.wait(timeout=timeout)
        self.read_output()
        for report in SANITIZER_REPORTS:
            if report in self.stderr:
                raise AssertionError(f"webserver: {report}\n{self.stderr[-6000:]}")
        return status

    def stop(self, sig=signal.SIGTERM, timeout=30):
        if not self.process or self.process.poll() is not None:
            if self.process:
                self.read_output()
            return self.process.returncode if self.process else None
        self.process.send_signal(sig)
        try:
            return self.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.wait(timeout)
            raise AssertionError("webserver did not stop on a signal")


def install_updater_stand_in(unit):
    """Replaces the unit root's updater (a link into the build) by the recording stand-in."""
    path = os.path.join(unit.root, "usr/bin/updater")
    if os.path.lexists(path):
        os.remove(path)
    with open(path, "w") as file:
        file.write(UPDATER_STAND_IN)
    os.chmod(path, 0o755)
    return os.path.join(unit.root, "run/updater-called")


def updater_call(record):
    """The process id and the arguments the stand-in was called with, or None."""
    if not os.path.exists(record):
        return None
    pid, words = None, []
    with open(record) as file:
        for line in file.read().splitlines():
            kind, _, value = line.partition(" ")
            if kind == "pid":
                pid = int(value)
            elif kind == "arg":
                words.append(value)
    return pid, words
