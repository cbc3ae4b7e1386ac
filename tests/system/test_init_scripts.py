"""The unit's init scripts (etc/init.d) start, stop and restart the real programs, run by BusyBox's
shell and by dash, in a simulated unit root."""

import os
import shutil
import socket
import subprocess
import time
import unittest

from unit import Unit

BUILD = os.environ["ZENTAR_BUILD"]
SOURCE = os.environ["ZENTAR_SOURCE"]
PORT = 8080
SHELLS = [shell for shell in (["busybox", "sh"], ["dash"]) if shutil.which(shell[0])]


def wait_until(predicate, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def serving():
    try:
        with socket.create_connection(("127.0.0.1", PORT), timeout=1):
            return True
    except OSError:
        return False


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as file:
            return file.read().strip()
    except OSError:
        return None


class InitScripts(unittest.TestCase):
    def setUp(self):
        self.unit = Unit(BUILD, SOURCE)
        root = self.unit.root
        # The unit's real scripts in place of the simulator's stand-ins.
        for name in ("daemon-functions", "S21applications", "S42kelvo", "S45httpd"):
            shutil.copy(os.path.join(SOURCE, "etc/init.d", name), os.path.join(root, "etc/init.d", name))
        os.makedirs(os.path.join(root, "etc/default"), exist_ok=True)
        with open(os.path.join(root, "etc/default/zentar"), "w") as file:
            file.write('ZENTAR_OPTIONS="--testMode on --foreground off"\n')
        with open(os.path.join(root, "etc/default/webserver"), "w") as file:
            file.write(f'WEBSERVER_OPTIONS="-document_root $ROOT/var/www/htdocs -listening_port {PORT}"\n')
        self.unit.unitsim("board", "zentar")
        self.started = []

    def tearDown(self):
        for shell in SHELLS[:1]:
            self.script(shell, "S45httpd", "stop")
            self.script(shell, "S42kelvo", "stop")
        for process in self.started:
            process.kill()
            process.wait()
        self.unit.close()

    def script(self, shell, name, *arguments):
        return subprocess.run([*shell, os.path.join(self.unit.root, "etc/init.d", name), *arguments],
                              env=self.unit.env, capture_output=True, text=True, timeout=120)

    def pid(self, program):
        path = os.path.join(self.unit.root, "var/run", program + ".pid")
        if not os.path.exists(path):
            return None
        with open(path) as file:
            return int(file.read())

    def test_start_status_restart_stop(self):
        self.assertTrue(SHELLS, "no shell to run the scripts")
        for shell in SHELLS:
            for script, program in (("S45httpd", "webserver"), ("S42kelvo", "zentar")):
                with self.subTest(shell=shell[0], program=program):
                    result = self.script(shell, script, "start")
                    self.assertEqual(0, result.returncode, result.stdout + result.stderr)
                    first = self.pid(program)
                    self.assertEqual(program, comm(first))
                    if program == "webserver":
                        self.assertTrue(wait_until(serving), "the web server never served")
                    status = self.script(shell, script, "status")
                    self.assertEqual((0, f"{program} is running ({first})\n"), (status.returncode, status.stdout))

                    again = self.script(shell, script, "start")
                    self.assertEqual(f"{program} is already running ({first})\n", again.stdout)
                    self.assertEqual(first, self.pid(program))

                    result = self.script(shell, script, "restart")
                    self.assertEqual(0, result.returncode, result.stdout + result.stderr)
                    second = self.pid(program)
                    self.assertNotEqual(first, second)
                    self.assertTrue(wait_until(lambda: comm(first) != program), "the old process is still there")
                    self.assertEqual(program, comm(second))

                    result = self.script(shell, script, "stop")
                    self.assertEqual((0, f"Stopped {program}\n"), (result.returncode, result.stdout))
                    self.assertTrue(wait_until(lambda: comm(second) != program))
                    self.assertIsNone(self.pid(program))
                    self.assertEqual(3, self.script(shell, script, "status").returncode)
                    if program == "webserver":
                        self.assertTrue(wait_until(lambda: not serving()))

    def test_a_pid_file_of_another_program_is_never_signalled(self):
        # The web server replaces itself with the updater: its pid file then names the updater,
        # which "S45httpd restart" must leave alone while it starts a new web server.
        other = subprocess.Popen(["sleep", "300"])
        self.started.append(other)
        os.makedirs(os.path.join(self.unit.root, "var/run"), exist_ok=True)
        for program in ("webserver", "zentar"):
            with open(os.path.join(self.unit.root, "var/run", program + ".pid"), "w") as file:
                file.write(f"{other.pid}\n")
        shell = SHELLS[0]
        self.assertEqual("zentar is not running\n", self.script(shell, "S42kelvo", "stop").stdout)
        result = self.script(shell, "S45httpd", "restart")
        self.assertEqual(0, result.returncode, result.stdout + result.stderr)
        self.assertIsNone(other.poll(), "the other program was signalled")
        self.assertNotEqual(other.pid, self.pid("webserver"))
        self.assertTrue(wait_until(serving))

    def test_no_mount_under_a_unit_root_and_usage(self):
        for shell in SHELLS:
            with self.subTest(shell=shell[0]):
                result = self.script(shell, "S42kelvo")
                self.assertEqual((0, "", ""), (result.returncode, result.stdout, result.stderr))
                self.assertEqual(0, self.script(shell, "S21applications", "start").returncode)
                wrong = self.script(shell, "S45httpd", "reload")
                self.assertEqual(1, wrong.returncode)
                self.assertIn("Usage:", wrong.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
