"""Power lost during a firmware install: for every flash operation n of an archive install the
power is cut at n (the updater dies with it), the unit is powered on again from its flash, and a
retry is made. Then the updater is killed with SIGKILL at random moments. The figures are
printed for the record."""

import os
import random
import shutil
import subprocess
import tempfile
import time
import unittest
import xml.dom.minidom

from unit import Unit
from updates import Signer

BUILD = os.environ["ZENTAR_BUILD"]
SOURCE = os.environ["ZENTAR_SOURCE"]
XML = "/opt/kelvo/nvsetup/etc/xml"


class PowerCutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.signer = Signer()
        cls.unit = Unit(BUILD, SOURCE)
        cls.signer.export_trusted(cls.unit.root)
        cls.settings = cls.unit.read("zentar.xml").replace('ipaddress="c0a80001"', 'ipaddress="c0a80063"')
        cls.unit.write("zentar.xml", cls.settings)
        cls.scratch = tempfile.TemporaryDirectory()
        cls.archive = os.path.join(cls.scratch.name, "fw.tar")
        cls.layout_archive = os.path.join(cls.scratch.name, "layout.tar")
        redboot = os.path.join(cls.scratch.name, "redbootConfiguration.xml")
        with open(redboot, "w") as out:
            out.write('<redbootConfiguration>\n'
                      '<fisPartition name="applications" flashBaseAddress="0x200000" imageLength="0x500000"/>\n'
                      '<fisPartition name="settings" flashBaseAddress="0x700000" imageLength="0x80000"/>\n'
                      '</redbootConfiguration>\n')
        for archive, extra in ((cls.archive, []), (cls.layout_archive, ["--redboot", redboot])):
            subprocess.run([os.path.join(SOURCE, "scripts/make-update"), "--build", BUILD, "--key", "trusted",
                            "--version", "after-the-cut", *extra, archive],
                           env=dict(os.environ, GNUPGHOME=cls.signer.homes["trusted"]), check=True,
                           capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()
        cls.signer.close()
        cls.unit.close()

    def fresh_root(self):
        root = os.path.join(self.scratch.name, "root")
        shutil.rmtree(root, ignore_errors=True)
        shutil.copytree(self.unit.root, root, symlinks=True)
        return root, dict(os.environ, ZENTAR_ROOT=root)

    def unitsim(self, env, *words):
        return subprocess.run([os.path.join(BUILD, "bin/unitsim"), *words], env=env, capture_output=True, text=True,
                              check=True, timeout=60).stdout

    def updater(self, root, env, background=False, source=None):
        archive = os.path.join(root, "tmp/fw.tar")
        shutil.copyfile(source or self.archive, archive)
        command = [os.path.join(BUILD, "bin/updater"), "--foreground", "on", "--log", "notice",
                   "--hardwareXmlPath=" + XML, "--hardwareXmlFilename=zentar.xml", "--hardwareXsdFilename=zentar.xsd",
                   "--updatePath", archive]
        if background:
            return subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return subprocess.run(command, env=env, capture_output=True, text=True, timeout=300)

    def power_on(self, root, env):
        """"old", "new" or "stuck"; the settings file is always whole and the settings kept."""
        os.makedirs(os.path.join(root, "run"), exist_ok=True)
        result = subprocess.run([os.path.join(SOURCE, "scripts/unit-power-on"), BUILD], env=env,
                                capture_output=True, text=True, timeout=120)
        with open(os.path.join(root, XML.lstrip("/"), "zentar.xml")) as file:
            text = file.read()
        xml.dom.minidom.parseString(text)
        self.assertEqual(self.settings, text)
        if result.returncode != 0:
            self.assertIn("stuck in the boot loader", result.stderr)
            return "stuck"
        with open(os.path.join(root, "run/boot-state")) as state:
            boot = state.read()
        if "factory" in boot:
            return "old"
        self.assertIn("after-the-cut", boot)
        return "new"

    def test_a_power_cut_at_every_flash_operation(self):
        self.sweep(self.archive, "image only", block_rewrites=1)

    def test_a_power_cut_at_every_flash_operation_of_a_layout_change(self):
        # The directory is written twice (the new layout, then the image lengths) and the RedBoot
        # record once.
        self.sweep(self.layout_archive, "with a new partition layout", block_rewrites=3)

    def sweep(self, archive, what, block_rewrites):
        outcomes = {}
        n = 0
        while True:
            n += 1
            self.assertLess(n, 1000, "the install never ends")
            root, env = self.fresh_root()
            self.unitsim(env, "flash", "power", "cut", str(n), "halt")
            result = self.updater(root, env, source=archive)
            if result.returncode == 0:
                self.assertIn("power cut at", self.unitsim(env, "flash", "power"), "the cut never came")
                break
            self.assertEqual(-9, result.returncode, result.stderr)
            self.unitsim(env, "flash", "power", "on")
            outcome = self.power_on(root, env)
            outcomes[n] = outcome
            if outcome == "stuck":
                continue
            retry = self.updater(root, env, source=archive)
            self.assertEqual(0, retry.returncode, f"retry after a cut at {n}: {retry.stderr}")
            self.assertEqual("new", self.power_on(root, env), f"after the retry of {n}")
        stuck = [n for n, outcome in outcomes.items() if outcome == "stuck"]
        print(f"\npower-cut sweep ({what}): {n - 1} flash operations; old image {list(outcomes.values()).count('old')}, "
              f"new image {list(outcomes.values()).count('new')}, stuck in the boot loader {len(stuck)} "
              f"(cuts at {stuck})", flush=True)
        # Only while the FIS directory or the RedBoot record block itself is rewritten (an erase and
        # a write each) may the unit be left in the boot loader.
        self.assertLessEqual(len(stuck), 2 * block_rewrites)

    def test_a_redboot_record_that_fails_its_crc_leaves_the_unit_in_the_boot_loader(self):
        root, env = self.fresh_root()
        offset = int(self.unitsim(env, "flash", "show").split("RedBoot config", 1)[1].split()[0], 16)
        with open(os.path.join(root, "sim/flash/nor.bin"), "r+b") as nor:
            nor.seek(offset + 8)
            byte = nor.read(1)
            nor.seek(offset + 8)
            nor.write(bytes([byte[0] ^ 0x01]))
        result = subprocess.run([os.path.join(SOURCE, "scripts/unit-power-on"), BUILD], env=env,
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(1, result.returncode)
        self.assertIn("unit stuck in the boot loader: the RedBoot configuration fails its CRC", result.stderr)

    def test_the_updater_killed_at_random_moments(self):
        generator = random.Random(13)
        # Moments spread over one whole install (the time only places the kills, nothing asserts it).
        root, env = self.fresh_root()
        started = time.monotonic()
        self.assertEqual(0, self.updater(root, env).returncode)
        duration = time.monotonic() - started
        outcomes = []
        for _ in range(16):
            root, env = self.fresh_root()
            updater = self.updater(root, env, background=True)
            time.sleep(generator.uniform(0.0, duration))
            updater.kill()
            updater.wait()
            outcome = self.power_on(root, env)
            outcomes.append(outcome)
            if outcome != "stuck":
                retry = self.updater(root, env)
                self.assertEqual(0, retry.returncode, retry.stderr)
                self.assertEqual("new", self.power_on(root, env))
        print(f"\nkill -9 at random moments: {len(outcomes)} runs; old {outcomes.count('old')}, new "
              f"{outcomes.count('new')}, stuck {outcomes.count('stuck')}", flush=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
