"""The simulated flash of a fresh unit root, fisdir and unitsim flash as processes.

The FIS directory and RedBoot's record are read here from their byte layouts, with a CRC of
this file's own, independent of the programs under test."""

import os
import struct
import subprocess
import tempfile
import unittest

from unit import Unit

BUILD = os.environ["ZENTAR_BUILD"]
SOURCE = os.environ["ZENTAR_SOURCE"]
DEFAULT_LABELS = ["RedBoot", "kernel", "applications", "settings", "RedBoot config", "FIS directory"]


def redboot_crc(data):
    """Reflected 0xEDB88320, from 0, no final inversion, bit by bit."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xEDB88320 if crc & 1 else crc >> 1
    return crc


def fis_entries(block):
    entries = {}
    for slot in range(len(block) // 256):
        entry = block[slot * 256:(slot + 1) * 256]
        if entry[0] == 0xFF:
            continue
        name = entry[:16].split(b"\0")[0].decode()
        flash_base, memory_base, size, entry_point, data_length = struct.unpack_from("<5I", entry, 16)
        entries[name] = {"slot": slot, "flash_base": flash_base, "size": size, "data_length": data_length,
                         "file_checksum": struct.unpack_from("<I", entry, 252)[0]}
    return entries


def mtd_table(root):
    table = {}
    with open(os.path.join(root, "proc", "mtd")) as lines:
        for line in lines:
            if not line.startswith("mtd"):
                continue
            name, size, erase_size, label = line.split(None, 3)
            table[label.strip().strip('"')] = {"name": name.rstrip(":"), "size": int(size, 16),
                                               "erase_size": int(erase_size, 16)}
    return table


class FlashTest(unittest.TestCase):
    def setUp(self):
        self.unit = Unit(BUILD, SOURCE)
        self.scratch = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.scratch.cleanup()
        self.unit.close()

    def read(self, label):
        result = subprocess.run([os.path.join(BUILD, "bin", "unitsim"), "flash", "read", label], env=self.unit.env,
                                capture_output=True, timeout=30)
        self.assertEqual(0, result.returncode, result.stderr)
        return result.stdout

    def fisdir(self, image, device):
        path = os.path.join(self.scratch.name, "image.bin")
        with open(path, "wb") as out:
            out.write(image)
        return subprocess.run([os.path.join(BUILD, "bin", "fisdir"), path, device], env=self.unit.env,
                              capture_output=True, text=True, timeout=60)

    def test_a_fresh_unit_root_has_the_default_partitions_and_a_valid_redboot_record(self):
        shown = self.unit.unitsim("flash", "show")
        table = mtd_table(self.unit.root)
        for label in DEFAULT_LABELS:
            self.assertIn(label, table)
            self.assertRegex(shown, rf"{table[label]['name']} +{label} ")
        self.assertIn("RedBoot config: valid, 10 options", shown)

        record = self.read("RedBoot config")
        self.assertEqual(table["RedBoot config"]["size"], len(record))
        key1, = struct.unpack_from("<I", record, 4)
        key2, checksum = struct.unpack_from("<II", record, len(record) - 8)
        self.assertEqual((0x0BADFACE, 0xDEADDEAD), (key1, key2))
        self.assertEqual(redboot_crc(record[:-4]), checksum)

        entries = fis_entries(self.read("FIS directory"))
        self.assertEqual(sorted(DEFAULT_LABELS), sorted(entries))
        for label in DEFAULT_LABELS:
            self.assertEqual(table[label]["size"], entries[label]["size"], label)

    def test_fisdir_writes_an_image_that_reads_back_and_records_its_length(self):
        table = mtd_table(self.unit.root)
        self.assertEqual(0x40000, table["settings"]["size"])
        before = {label: self.read(label) for label in DEFAULT_LABELS}
        image = bytes((i * 37 + 11) % 256 for i in range(3000))

        result = self.fisdir(image, "/dev/" + table["settings"]["name"])
        self.assertEqual(0, result.returncode, result.stdout + result.stderr)
        self.assertEqual("erasing\nwriting\n", result.stdout)

        self.assertEqual(image + b"\xff" * (0x40000 - 3000), self.read("settings"))
        old, new = fis_entries(before["FIS directory"]), fis_entries(self.read("FIS directory"))
        self.assertEqual(3000, new["settings"]["data_length"])
        self.assertEqual(0, new["settings"]["file_checksum"])
        for label in DEFAULT_LABELS:
            if label != "settings":
                self.assertEqual(old[label], new[label], label)
        for label in DEFAULT_LABELS:
            if label not in ("settings", "FIS directory"):
                self.assertEqual(before[label], self.read(label), label)
        self.assertRegex(self.unit.unitsim("flash", "show"), r"\| settings +0x00780000  0x00040000  3000\n")

    def test_a_power_cut_tears_the_write_and_ends_the_writer(self):
        table = mtd_table(self.unit.root)
        before = self.read("settings")
        self.assertEqual("power cut at 2 halt\n", self.unit.unitsim("flash", "power", "cut", "2", "halt"))
        image = b"\x00" * 0x20000
        result = self.fisdir(image, "/dev/" + table["settings"]["name"])
        self.assertEqual(-9, result.returncode, result.stdout + result.stderr)
        self.assertEqual("power off\n", self.unit.unitsim("flash", "power"))
        failed = subprocess.run([os.path.join(BUILD, "bin", "unitsim"), "flash", "read", "settings"],
                                env=self.unit.env, capture_output=True, timeout=30)
        self.assertNotEqual(0, failed.returncode)

        self.unit.unitsim("flash", "power", "on")
        settings = self.read("settings")
        self.assertNotEqual(before, settings)
        self.assertEqual(b"\x00" * 0x10000, settings[:0x10000])
        self.assertEqual(b"\xff" * 0x10000, settings[0x10000:0x20000])
        # The directory was never rewritten.
        self.assertEqual(0, fis_entries(self.read("FIS directory"))["settings"]["data_length"])

    def test_unitsim_flash_refuses_what_it_cannot_do(self):
        unitsim = os.path.join(BUILD, "bin", "unitsim")
        cases = [
            (["flash", "power", "cut", "0"], self.unit.env, 2, "count of erases and writes"),
            (["flash", "power", "cut", "-3"], self.unit.env, 2, "count of erases and writes"),
            (["flash", "power", "off"], self.unit.env, 2, "takes on, or cut"),
            (["flash", "read"], self.unit.env, 2, "needs a partition label"),
            (["flash", "read", "nothing"], self.unit.env, 1, 'no partition labelled "nothing"'),
            (["flash", "show"], {k: v for k, v in self.unit.env.items() if k != "ZENTAR_ROOT"}, 1,
             "set ZENTAR_ROOT"),
        ]
        for words, env, status, message in cases:
            result = subprocess.run([unitsim, *words], env=env, capture_output=True, text=True, timeout=30)
            self.assertEqual(status, result.returncode, words)
            self.assertIn(message, result.stderr, words)
        self.assertEqual("power on\n", self.unit.unitsim("flash", "power"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
