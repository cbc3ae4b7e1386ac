"""A simulated unit for system tests: a unit root, the simulator and the daemon as a process."""

import os
import shutil
import signal
import subprocess
import tempfile
import time


class Unit:
    def __init__(self, build, source):
        self.build = build
        self.source = source
        self.root = tempfile.mkdtemp(prefix="unit-root-")
        subprocess.run([os.path.join(source, "scripts", "make-unit-root"), self.root, build], check=True)
        self.env = dict(os.environ, ZENTAR_ROOT=self.root)
        self.xml = os.path.join(self.root, "opt/kelvo/nvsetup/etc/xml")
        self.process = None
        self.output = ""
        self._log = None

    def close(self):
        self.stop()
        if self._log:
            self._log.close()
            self._log = None
        shutil.rmtree(self.root, ignore_errors=True)

    def command(self, argv, cwd=None):
        """The command line that runs argv on this unit (a unit of a pair runs it in its namespaces)."""
        return list(argv)

    def unitsim(self, *words, check=True):
        result = subprocess.run(self.command([os.path.join(self.build, "bin", "unitsim"), *words]), env=self.env,
                                capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise AssertionError(f"unitsim {' '.join(words)}: {result.stdout}{result.stderr}")
        return result.stdout

    def start(self, *arguments, foreground=True):
        self.unitsim("board", "zentar")
        command = [os.path.join(self.build, "bin", "zentar"), "--testMode", "on", "--log", "debug", "--verbose", "2",
                   "--foreground", "on" if foreground else "off", *arguments]
        if self._log:
            self._log.close()
        self._log = tempfile.TemporaryFile(mode="w+b")
        self.process = subprocess.Popen(self.command(command), env=self.env, stdout=self._log, stderr=subprocess.STDOUT)

    def log(self):
        if not self._log:
            return self.output
        self._log.seek(0)
        return self._decode(self._log.read())

    def wait_for_log(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.log():
                return True
            if self.process and self.process.poll() is not None:
                return text in self.log()
            time.sleep(0.05)
        return False

    def panel(self):
        """The two visible rows of the front panel, or None when there is none."""
        result = subprocess.run(self.command([os.path.join(self.build, "bin", "unitsim"), "show", "lcd"]), env=self.env,
                                capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            return None
        rows = [line.strip().strip("|") for line in result.stdout.splitlines() if line.strip().startswith("|")]
        return rows if len(rows) == 2 else None

    def wait_for_panel(self, predicate, timeout=20):
        deadline = time.monotonic() + timeout
        rows = None
        while time.monotonic() < deadline:
            rows = self.panel()
            if rows and predicate(rows):
                return rows
            time.sleep(0.05)
        raise AssertionError(f"front panel never matched; last {rows}\nlog:\n{self.log()[-3000:]}")

    def wait(self, timeout=30):
        status = self.process.wait(timeout=timeout)
        self.output = self.log()
        return status

    # A log may hold bytes that are not UTF-8 (a datagram quoted in it).
    def _decode(self, data):
        return data.decode("utf-8", errors="replace")

    def stop(self, timeout=30):
        if not self.process or self.process.poll() is not None:
            return self.process.returncode if self.process else None
        self.process.send_signal(signal.SIGTERM)
        try:
            return self.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.wait(timeout)
            raise AssertionError("zentar did not stop on SIGTERM")

    def read(self, name):
        with open(os.path.join(self.xml, name)) as file:
            return file.read()

    def write(self, name, text):
        with open(os.path.join(self.xml, name), "w") as file:
            file.write(text)
