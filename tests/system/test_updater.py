"""The updater as a process under a unit root: archives and single images written into the
simulated flash, and every bad archive refused with the unit untouched."""

import fcntl
import os
import subprocess
import unittest

from test_flash import fis_entries, mtd_table, redboot_crc
from unit import Unit
from updates import Signer, make_archive, pattern

BUILD = os.environ["ZENTAR_BUILD"]
SOURCE = os.environ["ZENTAR_SOURCE"]
LABELS = ["RedBoot", "kernel", "applications", "settings", "RedBoot config", "FIS directory"]
XML = "/opt/kelvo/nvsetup/etc/xml"


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


class UpdaterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.signer = Signer()

    @classmethod
    def tearDownClass(cls):
        cls.signer.close()

    def setUp(self):
        self.unit = Unit(BUILD, SOURCE)
        self.root = self.unit.root
        self.signer.export_trusted(self.root)
        # A file the mapping sends to a partition the flash does not have.
        mapping = os.path.join(self.root, "etc/xml/updater.xml")
        with open(mapping) as file:
            text = file.read()
        with open(mapping, "w") as file:
            file.write(text.replace("</updaterFiles>", '<updaterFile fileName="dsp.img" partitionName="dsp" '
                                    'reboot="true" ignore="false" erase="false"/></updaterFiles>'))
        # A setting the engineer changed before the update.
        self.settings = self.unit.read("zentar.xml").replace('ipaddress="c0a80001"', 'ipaddress="c0a80063"')
        self.assertIn("c0a80063", self.settings)
        self.unit.write("zentar.xml", self.settings)

    def tearDown(self):
        self.unit.close()

    def path(self, name):
        return os.path.join(self.root, "tmp", name)

    def flash(self):
        with open(os.path.join(self.root, "sim/flash/nor.bin"), "rb") as file:
            nor = file.read()
        with open(os.path.join(self.root, "proc/mtd")) as file:
            return nor, file.read()

    def read(self, label):
        return subprocess.run([os.path.join(BUILD, "bin", "unitsim"), "flash", "read", label], env=self.unit.env,
                              capture_output=True, check=True, timeout=60).stdout

    def update(self, path, *options):
        return subprocess.run([os.path.join(BUILD, "bin", "updater"), "--foreground", "on", "--log", "debug",
                               "--verbose", "2", "--hardwareXmlPath=" + XML, "--hardwareXmlFilename=zentar.xml",
                               "--hardwareXsdFilename=zentar.xsd", *options, "--updatePath", path],
                              env=self.unit.env, capture_output=True, text=True, timeout=300)

    def rebooted(self):
        return os.path.exists(os.path.join(self.root, "run/reboot"))

    def test_a_good_archive_is_written_in_waybill_order_and_the_settings_come_back(self):
        before = {label: self.read(label) for label in LABELS}
        kernel, applications = pattern("kernel", 200000), pattern("applications", 700001)
        make_archive(self.path("fw.tar"), {"kernel.img": kernel, "applications.img": applications}, self.signer)
        # A copy left in /tmp by an earlier run that ended early is never restored.
        write(self.path("zentar.xml"), b"<stale/>\n")
        self.unit.start()
        self.assertTrue(self.unit.wait_for_log("Zentar::run"), self.unit.log())

        result = self.update(self.path("fw.tar"))
        log = result.stderr
        self.assertEqual(0, result.returncode, log)
        self.assertLess(log.index("updating kernel with kernel.img"), log.index("updating applications with"))
        self.assertIn("Updater::run terminating zentar", log)
        self.assertIsNotNone(self.unit.process.poll(), "the daemon was stopped")
        self.assertEqual(kernel, self.read("kernel")[:len(kernel)])
        self.assertEqual(applications, self.read("applications")[:len(applications)])
        entries = fis_entries(self.read("FIS directory"))
        self.assertEqual(200000, entries["kernel"]["data_length"])
        self.assertEqual(700001, entries["applications"]["data_length"])
        self.assertEqual(0, entries["applications"]["file_checksum"])
        for label in ("RedBoot", "settings", "RedBoot config"):
            self.assertEqual(before[label], self.read(label), label)
        self.assertEqual(self.settings, self.unit.read("zentar.xml"))
        self.assertTrue(self.rebooted())
        self.assertTrue(os.path.exists(self.path("fw.tar")), "the archive itself is kept")
        shown = [line.split("Lcd::display 1:", 1)[1] for line in log.splitlines() if "Lcd::display 1:" in line]
        self.assertEqual(["Updating...", "Updating...", "Updating kernel", "Updating applications", "Updating FIS",
                          "Rebooting..."], shown)

    def test_a_redboot_configuration_file_moves_partitions_before_the_images_are_written(self):
        redboot = (b'<redbootConfiguration>\n'
                   b'<fisPartition name="applications" flashBaseAddress="0x200000" imageLength="0x500000"/>\n'
                   b'<fisPartition name="settings" flashBaseAddress="0x700000" imageLength="0x80000" erase="true"/>\n'
                   b'<redbootOption key="boot_script_timeout" enableSense="true" enableKey="boot_script" '
                   b'forceRewrite="true">5</redbootOption>\n'
                   b'</redbootConfiguration>\n')
        applications = pattern("moved", 100000)
        make_archive(self.path("fw.tar"), {"redbootConfiguration.xml": redboot, "applications.img": applications},
                     self.signer, listed=["applications.img", "redbootConfiguration.xml"])
        result = self.update(self.path("fw.tar"))
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertLess(result.stderr.index("updating the fis directory"), result.stderr.index("updating applications"))
        table = mtd_table(self.root)
        self.assertEqual(0x500000, table["applications"]["size"])
        self.assertEqual(0x80000, table["settings"]["size"])
        entries = fis_entries(self.read("FIS directory"))
        self.assertEqual((0x700000, 0x80000), (entries["settings"]["flash_base"], entries["settings"]["size"]))
        self.assertEqual(applications, self.read("applications")[:len(applications)])
        record = self.read("RedBoot config")
        self.assertEqual(redboot_crc(record[:-4]), int.from_bytes(record[-4:], "little"))
        self.assertIn("boot_script_timeout   integer  (if boot_script) 5", self.unit.unitsim("flash", "show"))

    def test_single_images_take_the_reboot_or_the_restart_path(self):
        kernel = pattern("single kernel", 5000)
        with open(self.path("kernel.img"), "wb") as out:
            out.write(kernel)
        result = self.update(self.path("kernel.img"))
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(kernel, self.read("kernel")[:len(kernel)])
        self.assertTrue(self.rebooted())
        self.assertFalse(os.path.exists(self.path("kernel.img")), "deleted after installing")
        os.remove(os.path.join(self.root, "run/reboot"))

        settings = pattern("settings", 3000)
        with open(self.path("settings.img"), "wb") as out:
            out.write(settings)
        result = self.update(self.path("settings.img"), "--keepFiles")
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(settings + b"\xff" * (0x40000 - 3000), self.read("settings"))
        self.assertFalse(self.rebooted())
        for line in ("Updater::run restarting. Mounting file systems", "Updater::run restarting. Starting web server"):
            self.assertIn(line, result.stderr)
        with open(os.path.join(self.root, "var/log/messages")) as log:
            self.assertIn("S45httpd start", log.read())
        self.assertTrue(os.path.exists(self.path("settings.img")), "--keepFiles")

    def test_every_bad_archive_is_refused_with_the_unit_untouched(self):
        good = {"applications.img": pattern("applications", 4000)}
        cases = {
            "not a tar": lambda path: write(path, b"this is not an archive\n" * 100),
            "truncated": lambda path: (make_archive(path, good, self.signer), os.truncate(path, 3000)),
            "no waybill": lambda path: subprocess.run(["tar", "-cf", path, "--files-from=/dev/null"], check=True),
            "CR LF": lambda path: make_archive(path, good, self.signer, edit=lambda t: t.replace(b"\n", b"\r\n")),
            "unsigned": lambda path: make_archive(path, good, self.signer, key=None),
            "wrong key": lambda path: make_archive(path, good, self.signer, key="other"),
            "tampered body": lambda path: make_archive(
                path, good, self.signer, edit=lambda t: t.replace(b"applications.img", b"settings.img", 1)),
            "wrong digest": lambda path: make_archive(
                path, good, self.signer, listed=["applications.img"],
                append='printf x >> applications.img && tar -f "$ARCHIVE" --delete ./applications.img && '
                       'tar -rf "$ARCHIVE" ./applications.img'),
            "missing member": lambda path: make_archive(path, good, self.signer,
                                                        listed=["applications.img", "kernel.img"]),
            "oversized image": lambda path: make_archive(
                path, {"applications.img": pattern("big", 0x580001)}, self.signer),
            "unknown partition": lambda path: make_archive(path, {"dsp.img": b"dsp"}, self.signer),
            "empty waybill": lambda path: make_archive(path, {}, self.signer),
            "../ member": lambda path: make_archive(
                path, good, self.signer, append='tar -rPf "$ARCHIVE" --transform "s,^\\./,../," ./applications.img'),
            "absolute member": lambda path: make_archive(
                path, good, self.signer, append='tar -rPf "$ARCHIVE" --transform "s,^\\./,/tmp/," ./applications.img'),
            "link member": lambda path: make_archive(
                path, good, self.signer, append='ln -s /etc/passwd link && tar -rf "$ARCHIVE" ./link'),
        }
        self.unit.start()
        self.assertTrue(self.unit.wait_for_log("Zentar::run"), self.unit.log())
        flash = self.flash()
        for name, make in cases.items():
            with self.subTest(name):
                path = self.path("bad.tar")
                if os.path.exists(path):
                    os.remove(path)
                make(path)
                result = self.update(path)
                self.assertEqual(1, result.returncode, result.stderr)
                self.assertIn("main() Caught runtime error: ", result.stderr)
                # Not assertEqual: a diff of two flash images would take hours.
                self.assertTrue(flash == self.flash(), "flash byte-identical")
                self.assertIsNone(self.unit.process.poll(), "the daemon still runs")
                self.assertNotIn("Updater::run terminating", result.stderr)
                self.assertEqual(self.settings, self.unit.read("zentar.xml"))
                self.assertFalse(self.rebooted())

    def test_a_failed_write_is_an_error_and_the_unit_is_not_rebooted_into_it(self):
        make_archive(self.path("fw.tar"), {"applications.img": pattern("applications", 200000)}, self.signer)
        self.unit.unitsim("flash", "power", "cut", "2")
        result = self.update(self.path("fw.tar"))
        self.assertEqual(1, result.returncode, result.stderr)
        self.assertIn("not rebooting", result.stderr)
        self.assertNotIn("Updater::run Updating FIS Directory", result.stderr)
        self.assertFalse(self.rebooted())
        with open(os.path.join(self.root, "var/log/messages")) as log:
            self.assertIn("S45httpd restart", log.read())
        self.assertEqual(self.settings, self.unit.read("zentar.xml"))
        self.unit.unitsim("flash", "power", "on")
        self.assertEqual(0, fis_entries(self.read("FIS directory"))["applications"]["data_length"],
                         "the directory still describes the old image")

    def test_usage_text_and_a_missing_update_path(self):
        updater = os.path.join(BUILD, "bin", "updater")
        usage = subprocess.run([updater, "--help"], env=self.unit.env, capture_output=True, timeout=60).stderr
        self.assertIn(b"\t[--force] # force the partitian to be over written which are marked as don\xc2\x92t update\n",
                      usage)
        self.assertIn(b"Update\n\t--updatePath <update filename># The name and path of the file containing the "
                      b"updated compoments\n", usage)
        result = subprocess.run([updater, "--foreground", "on"], env=self.unit.env, capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertIn("Usage: updater [ --updatePath | -u ] <path>", result.stderr)

    def test_a_second_updater_and_an_unusable_mapping_are_refused(self):
        make_archive(self.path("fw.tar"), {"applications.img": pattern("applications", 4000)}, self.signer)
        flash = self.flash()
        lock = os.path.join(self.root, "tmp/updater.lock")
        with open(lock, "w") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            result = self.update(self.path("fw.tar"))
        self.assertEqual(1, result.returncode, result.stderr)
        self.assertIn("another updater is running", result.stderr)
        self.assertTrue(flash == self.flash())

        mapping = os.path.join(self.root, "etc/xml/updater.xml")
        write(mapping, b"<updater><updaterFiles><updaterFile fileName='x'/></updaterFiles></updater>\n")
        result = self.update(self.path("fw.tar"))
        self.assertEqual(1, result.returncode, result.stderr)
        self.assertIn("Failed to parse partition mapping xml file", result.stderr)
        self.assertTrue(flash == self.flash())


if __name__ == "__main__":
    unittest.main(verbosity=2)
