"""The whole firmware upgrade cycle as a service engineer meets it: the simulated unit running
under its supervisor, an archive made by scripts/make-update uploaded through the web page with
curl, the simulated reboot, and the unit back running the programs of the new image with its
settings kept. A tampered archive is refused with the unit untouched."""

import os
import signal
import subprocess
import tempfile
import time
import unittest

from unit import Unit
from updates import Signer
from webserver import curl

BUILD = os.environ["ZENTAR_BUILD"]
SOURCE = os.environ["ZENTAR_SOURCE"]
PORT = "8080"
URL = f"http://127.0.0.1:{PORT}"


def wait_for(predicate, what, timeout=120):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"never happened: {what}")


class UpdateCycleTest(unittest.TestCase):
    def setUp(self):
        self.signer = Signer()
        self.unit = Unit(BUILD, SOURCE)
        self.root = self.unit.root
        self.signer.export_trusted(self.root)
        self.env = dict(self.unit.env, ZENTAR_WEB_PORT=PORT)
        self.supervisor = subprocess.Popen([os.path.join(SOURCE, "scripts/unit-supervisor"), BUILD], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        self.scratch = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.supervisor.send_signal(signal.SIGTERM)
        self.supervisor.wait(timeout=60)
        self.scratch.cleanup()
        self.signer.close()
        self.unit.close()

    def boot_state(self):
        with open(os.path.join(self.root, "run/boot-state")) as state:
            return state.read()

    def messages(self):
        with open(os.path.join(self.root, "var/log/messages"), errors="replace") as log:
            return log.read()

    def serving(self):
        try:
            return curl(URL + "/update", timeout=5).status == 200
        except AssertionError:
            return False

    def daemon(self):
        """The daemon's process id and program, when it runs."""
        try:
            with open(os.path.join(self.root, "run/zentar.pid")) as file:
                pid = int(file.read())
            return pid, os.readlink(f"/proc/{pid}/exe")
        except (OSError, ValueError):
            return None

    def flash(self):
        with open(os.path.join(self.root, "sim/flash/nor.bin"), "rb") as file:
            return file.read()

    def make_update(self, name, version):
        path = os.path.join(self.scratch.name, name)
        subprocess.run([os.path.join(SOURCE, "scripts/make-update"), "--build", BUILD, "--key", "trusted",
                        "--version", version, path],
                       env=dict(os.environ, GNUPGHOME=self.signer.homes["trusted"]), check=True, capture_output=True)
        return path

    def upload(self, path):
        return curl(URL + "/handle_upload_request", "-F", f"file=@{path};filename=firmware.tar", timeout=60)

    def test_an_uploaded_archive_is_installed_and_the_unit_comes_back_with_it(self):
        wait_for(self.serving, "the web server serves")
        wait_for(self.daemon, "the daemon runs")
        self.assertIn("factory", self.boot_state())
        settings = self.unit.read("zentar.xml").replace('ipaddress="c0a80001"', 'ipaddress="c0a80063"')
        self.unit.write("zentar.xml", settings)

        archive = self.make_update("fw.tar", "cycle-test-2")
        self.assertEqual(200, self.upload(archive).status)
        try:
            wait_for(lambda: "booted the applications image" in self.boot_state(),
                     "the unit boots the new applications image", timeout=120)
        except AssertionError:
            raise AssertionError("the unit did not boot the new image; its log:\n" + self.messages()[-6000:])
        with open(os.path.join(self.root, "opt/kelvo/apps/VERSION")) as version:
            self.assertEqual("cycle-test-2\n", version.read())
        apps = os.path.join(self.root, "opt/kelvo/apps/bin/")
        pid, program = wait_for(lambda: (d := self.daemon()) and d[1].startswith(apps) and d,
                                "the daemon runs from the new image")
        wait_for(self.serving, "the web server is back")
        self.assertEqual(settings, self.unit.read("zentar.xml"))
        self.assertIn("reboot requested", self.messages())

        # A tampered archive: the unit stays as it is and the web server comes back.
        tampered = os.path.join(self.scratch.name, "tampered.tar")
        with open(archive, "rb") as source:
            data = bytearray(source.read())
        data[-20000] ^= 0x01
        with open(tampered, "wb") as out:
            out.write(data)
        flash = self.flash()
        self.assertEqual(200, self.upload(tampered).status)
        wait_for(lambda: self.messages().count("S45httpd restart") >= 1, "the updater ends and asks for the web server")
        wait_for(self.serving, "the web server is back after the refusal")
        self.assertTrue(flash == self.flash(), "flash untouched")
        self.assertEqual((pid, program), self.daemon(), "the daemon was never stopped")


if __name__ == "__main__":
    unittest.main(verbosity=2)
