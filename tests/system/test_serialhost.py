"""serialhost as a process against the simulated unit's FPGA serial port and Dante module."""

import os
import subprocess
import unittest

from unit import Unit

BUILD = os.environ["ZENTAR_BUILD"]
SOURCE = os.environ["ZENTAR_SOURCE"]
ADDRESS = "0x80020000"
TIMEOUT = os.strerror(110)  # ETIMEDOUT: "Connection timed out"


class SerialhostTest(unittest.TestCase):
    def setUp(self):
        self.unit = Unit(BUILD, SOURCE)
        # The pauses between tries are shortened for the test; the unit's build keeps its 10 s.
        self.env = dict(self.unit.env, ZENTAR_SERIALHOST_PAUSE_MS="10")

    def tearDown(self):
        self.unit.close()

    def serialhost(self, *arguments):
        # A hang is a failure: the bound is generous, well above five tries of three attempts.
        return subprocess.run([os.path.join(BUILD, "bin", "serialhost"), *arguments], env=self.env,
                              capture_output=True, text=True, timeout=120)

    def run_with_module(self, mode):
        self.unit.unitsim("dante", mode)
        return self.serialhost(ADDRESS)

    def tries(self, output):
        """The outcome line of each try, bad-message lines left out."""
        lines = [line for line in output.splitlines() if line != "bad message - see output."]
        outcomes = []
        for index in range(5):
            self.assertIn(f"Try {index}", lines)
            outcomes.append(lines[lines.index(f"Try {index}") + 1])
        return outcomes

    def test_normal_module_answers_every_try(self):
        result = self.run_with_module("normal")
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(["Try 0", "Succeded - Dante Check: Dante module ready",
                          "Try 1", "Succeded",
                          "Try 2", "Succeded",
                          "Try 3", "Succeded - Software version: 4.1.0.7",
                          "Try 4", "Succeded"], result.stdout.splitlines())
        shown = self.unit.unitsim("show", "dante")
        self.assertIn("requests received: 5", shown)
        self.assertIn("request type 3 argument 0\nrequest type 1 argument 0\nrequest type 0 argument 1\n"
                      "request type 2 argument 0\nrequest type 0 argument 0\n", shown)

    def test_module_faults_end_each_try_with_its_error(self):
        cases = {
            "silent": [f"Failed with error: {TIMEOUT}"] * 5,
            "wrong-type": ["Failed with error: Got wrong response type"] * 5,
            "bad-crc": [f"Failed with error: {TIMEOUT}"] * 5,
            "truncate": [f"Failed with error: {TIMEOUT}"] * 5,
            "junk": ["Succeded - Dante Check: Dante module ready", "Succeded", "Succeded",
                     "Succeded - Software version: 4.1.0.7", "Succeded"],
        }
        for mode, expected in cases.items():
            with self.subTest(mode=mode):
                result = self.run_with_module(mode)
                self.assertEqual(0, result.returncode, result.stderr)
                self.assertEqual(expected, self.tries(result.stdout))
                bad = result.stdout.count("bad message - see output.")
                if mode in ("bad-crc", "truncate"):
                    self.assertEqual(15, bad)  # three attempts of five tries, each reported
                else:
                    self.assertEqual(0, bad)

    def test_command_line(self):
        usage = "Usage : serialhost <CM interface offset> \n"
        for arguments, status in ((["-h"], 0), (["--help"], 0), ([], 1), (["0x8002zz"], 1), (["-5"], 1),
                                  (["0x100000000"], 1), ([ADDRESS, "extra"], 1)):
            with self.subTest(arguments=arguments):
                result = self.serialhost(*arguments)
                self.assertEqual(status, result.returncode)
                self.assertEqual(usage, result.stdout)


if __name__ == "__main__":
    unittest.main()
