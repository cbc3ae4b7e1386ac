"""scripts/run-pair as a person uses it: two units joined by a snake, their pages on two ports of
the machine's loopback, unitsim for each from another shell, and everything gone when it stops."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from pair import unavailable, wait_until
from webserver import curl

BUILD = os.environ["ZENTAR_BUILD"]
SOURCE = os.environ["ZENTAR_SOURCE"]
PORTS = {"a": 18081, "b": 18082}


class RunPair(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pair-root-")
        self.env = dict(os.environ, ZENTAR_PAIR_ROOT=self.root, ZENTAR_PAIR_BUILD=BUILD,
                        ZENTAR_PAIR_PORT_A=str(PORTS["a"]), ZENTAR_PAIR_PORT_B=str(PORTS["b"]))
        self.output = tempfile.TemporaryFile(mode="w+")
        self.script = subprocess.Popen([os.path.join(SOURCE, "scripts/run-pair")], env=self.env, stdout=self.output,
                                       stderr=subprocess.STDOUT, start_new_session=True)

    def tearDown(self):
        if self.script.poll() is None:
            os.killpg(self.script.pid, signal.SIGKILL)
            self.script.wait()
        self.output.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def screen(self):
        self.output.seek(0)
        return self.output.read()[-3000:]

    def status(self, end):
        """The unit's status as its page serves it on the machine's loopback, or None."""
        try:
            response = curl(f"http://127.0.0.1:{PORTS[end]}/status.json", timeout=5)
        except AssertionError:
            return None
        return json.loads(response.body) if response.status == 200 else None

    def wait_for_status(self, end, predicate, what):
        def holds():
            status = self.status(end)
            return status is not None and predicate(status)
        wait_until(holds, f"unit {end}: {what}\n{self.screen()}", timeout=60)

    def run_pair(self, *words):
        return subprocess.run([os.path.join(SOURCE, "scripts/run-pair"), *words], env=self.env, capture_output=True,
                              text=True, timeout=30)

    def test_two_units_their_pages_and_unitsim_for_each_then_everything_stops(self):
        # A new pair: A on its internal clock, B slaved to the snake, the cable plugged in.
        self.wait_for_status("a", lambda status: status["panel"][1].endswith("SI-96-S"), "internal clock")
        self.wait_for_status("b", lambda status: status["panel"][1].endswith("RI-96-S"), "A's clock over the snake")
        self.assertEqual("192.168.0.2", self.status("b")["panel"][0].strip())

        for end in ("a", "b"):
            self.assertEqual(0, self.run_pair("unitsim", end, "aes50", "all", "audio", "up").returncode)
        self.assertEqual(0, self.run_pair("unitsim", "a", "aes50", "4", "audio", "down").returncode)
        self.wait_for_status("b", lambda status: status["panel"][1] == "AAAxAAAA RI-96-S", "A's port 4 down")
        shown = self.run_pair("shell", "b", "ip", "link", "show", "snake0")
        self.assertEqual(0, shown.returncode, shown.stderr)
        self.assertIn("state UP", shown.stdout)
        refused = self.run_pair("unitsim", "c", "show", "ports")
        self.assertEqual(2, refused.returncode)
        self.assertIn("name a unit: a or b", refused.stderr)
        again = self.run_pair()
        self.assertEqual(1, again.returncode)
        self.assertIn("is running already", again.stderr)

        holders = []
        for end in ("a", "b"):
            with open(os.path.join(self.root, "run", f"{end}.pid")) as file:
                holders.append(int(file.read()))
        self.script.send_signal(signal.SIGTERM)
        self.assertEqual(0, self.script.wait(timeout=60), self.screen())
        for pid in holders:
            self.assertFalse(os.path.exists(f"/proc/{pid}"), f"process {pid} of the pair still runs")
        self.assertIsNone(self.status("a"))
        self.assertEqual(1, self.run_pair("unitsim", "a", "show", "ports").returncode)


if __name__ == "__main__":
    reason = unavailable()
    if reason:
        print(f"SKIPPED: two units cannot be joined here: {reason}")
        raise SystemExit(77)
    unittest.main(verbosity=2)
