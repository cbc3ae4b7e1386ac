"""The control daemon as a process under a unit root, against the simulator."""

import os
import re
import stat
import sys
import time
import unittest

from unit import Unit

BUILD = os.environ["ZENTAR_BUILD"]
SOURCE = os.environ["ZENTAR_SOURCE"]


class ZentarTest(unittest.TestCase):
    def setUp(self):
        self.unit = Unit(BUILD, SOURCE)
        self.unit.unitsim("ports", "defaults")

    def tearDown(self):
        self.unit.close()

    def set_audio(self, **attributes):
        text = self.unit.read("zentar.xml")
        for name, value in attributes.items():
            text = re.sub(rf'{name}="[^"]*"', f'{name}="{value}"', text)
        self.unit.write("zentar.xml", text)

    def test_starts_shows_address_and_version_and_stops_on_sigterm(self):
        self.unit.start()
        rows = self.unit.wait_for_panel(lambda rows: rows[0].startswith("192.168.0.1"))
        self.assertTrue(rows[1].startswith("v1.5.1"), rows)
        log = self.unit.log()
        self.assertIn("Zentar::run zentar board found", log)
        self.assertIn("Zentar::run Software Version 1.5", log)
        self.assertEqual(0, self.unit.stop(timeout=10))
        self.assertIn("zentar exiting successfully", self.unit.output)
        self.assertTrue(self.unit.output.rstrip().endswith("Zentar Done"), self.unit.output[-500:])

    def test_status_field_follows_the_snake_link(self):
        self.set_audio(clocksource="snake")
        self.unit.start()
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("NS-96-S"))
        self.unit.unitsim("snake", "good")
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("SS-96-S"))
        self.unit.unitsim("partner", "clock", "aes50")
        self.unit.unitsim("partner", "sync", "3")
        self.unit.unitsim("aes50", "all", "audio", "up")
        self.unit.unitsim("aes50", "all", "data", "up")
        self.unit.unitsim("partner", "aes50", "all", "audio", "up")
        self.unit.unitsim("partner", "aes50", "all", "data", "up")
        self.unit.unitsim("snake", "stable")
        rows = self.unit.wait_for_panel(lambda rows: rows[1] == "AAAAAAAA R3-96-S")
        self.assertEqual("AAAAAAAA R3-96-S", rows[1])
        self.unit.unitsim("snake", "bad")
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("NS-96-S"))
        self.assertEqual(0, self.unit.stop())

    def test_internal_clock_shows_si(self):
        self.unit.start()
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("SI-96-S"))
        self.unit.unitsim("fibre", "multi")
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("SI-96-M"))

    def test_the_software_audio_manager_shows_its_own_status_field(self):
        self.set_audio(clocksource="snake")
        self.unit.start("--audioManager", "software")
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("NS-96-S"))
        self.unit.unitsim("snake", "good")
        self.unit.unitsim("snake", "stable")
        # The tunnel is bound, but no partner answers on it: the logical link stays down.
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("SS-96-S"))
        self.assertTrue(self.unit.wait_for_log("TORUS is Stable."))
        self.assertIn("VlanTunnelListenerThread::run", self.unit.log())
        self.assertNotIn("checkFpgaStatus", self.unit.log())
        self.unit.unitsim("snake", "bad")
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("NS-96-S"))
        self.assertEqual(0, self.unit.stop(timeout=10))
        self.assertIn("HuntingManagerThread::abort() exit", self.unit.log())

    def test_without_a_signalling_vlan_the_software_audio_manager_runs_on(self):
        self.unit.write("routing.xml", self.unit.read("routing.xml").replace('<vlan id="12" type="2"',
                                                                             '<vlan id="12" type="1"'))
        self.unit.start("--audioManager", "software")
        self.assertTrue(self.unit.wait_for_log("CpuEthernetInterface::findAesSignellingVlanId AES signelling VLAN not "
                                               "found: no signalling with the far unit"), self.unit.log()[-3000:])
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("SI-96-S"))
        self.assertNotIn("VlanTunnelListenerThread::run", self.unit.log())
        self.assertEqual(0, self.unit.stop(timeout=10))

    def test_holding_reset_counts_down_then_restores_factory_files_and_reboots(self):
        self.set_audio(clocksource="snake", samplerate="48000")
        self.unit.start()
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("NS-48-S"))
        self.unit.unitsim("hold", "reset")
        # Whole seconds and one refresh a second: the first value shown may already be 09.
        first = self.unit.wait_for_panel(lambda rows: re.search(r"^ +(10|09)\.{5}$", rows[1]))
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("05....."), timeout=15)
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("00....."), timeout=15)
        self.assertRegex(first[1], r"(10|09)\.{5}$")
        self.unit.wait_for_panel(lambda rows: rows[0].startswith("Resetting"), timeout=15)
        reboot = os.path.join(self.unit.root, "run", "reboot")
        deadline = time.monotonic() + 40
        while not os.path.exists(reboot) and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertTrue(os.path.exists(reboot), self.unit.log()[-2000:])
        self.assertEqual(self.unit.read("default_zentar.xml"), self.unit.read("zentar.xml"))
        log = self.unit.log()
        for line in ("TorusPorts::getStatus reset button down", "TorusPorts::getStatus Reset",
                     "ZentarAudioManager::restoreDefaultSettings copying zentar.xml",
                     "ZentarAudioManager::restoreDefaultSettings copying routing.xml",
                     "ZentarAudioManager::restoreDefaultSettings rebooting"):
            self.assertIn(line, log)
        self.unit.unitsim("release", "reset")
        self.assertEqual(0, self.unit.stop())

    def test_switch_management_off_still_shows_the_display(self):
        self.unit.start("--switchManagement", "off")
        rows = self.unit.wait_for_panel(lambda rows: rows[1].startswith("v1.5.1"))
        self.assertTrue(rows[0].startswith("0.0.0.0"), rows)
        self.assertNotIn("Configure network", self.unit.log())
        self.assertEqual(0, self.unit.stop())


class BrokenConfiguration(unittest.TestCase):
    """A configuration the daemon cannot use is kept aside and the unit runs on its factory
    settings, so the panel and the reset button keep working."""

    def setUp(self):
        self.unit = Unit(BUILD, SOURCE)
        self.unit.unitsim("ports", "defaults")

    def tearDown(self):
        self.unit.close()

    def test_a_broken_file_is_kept_aside_and_the_daemon_runs_on_the_factory_file(self):
        factory = self.unit.read("default_zentar.xml")
        good = self.unit.read("zentar.xml")
        cases = [
            ("fails its schema", good.replace('network="24"', 'network="forty"').replace("c0a80001", "0a000001"),
             "Failed to validate zentar configuration file: zentar.xml"),
            ("is empty", "", "Failed to validate zentar configuration file: zentar.xml"),
            ("is a FIFO", None, "is not a regular file"),
            ("names no interface", good.replace(' interface="eth0"', ""),
             "Zentar::initXMLFile no ip element naming the interface in zentar.xml"),
        ]
        kept = os.path.join(self.unit.xml, "zentar.xml.rejected-1")
        target = os.path.join(self.unit.xml, "zentar.xml")
        for what, text, message in cases:
            with self.subTest(what=what):
                os.unlink(target)
                if text is None:
                    os.mkfifo(target)
                else:
                    self.unit.write("zentar.xml", text)
                self.unit.start()
                rows = self.unit.wait_for_panel(lambda rows: rows[0].startswith("192.168.0.1"))
                self.assertTrue(rows[1].startswith("v1.5.1"), rows)
                self.assertTrue(self.unit.wait_for_log("zentar.xml kept as zentar.xml.rejected-1, starting from "
                                                       "default_zentar.xml"), self.unit.log()[-3000:])
                self.assertIn(message, self.unit.log())
                self.assertEqual(factory, self.unit.read("zentar.xml"))
                if text is None:
                    self.assertTrue(stat.S_ISFIFO(os.lstat(kept).st_mode))
                else:
                    self.assertEqual(text, self.unit.read("zentar.xml.rejected-1"))
                self.unit.wait_for_panel(lambda rows: rows[1].endswith("SI-96-S"))
                self.assertEqual(0, self.unit.stop(timeout=20))
                os.unlink(kept)


class ZentarStartFailures(unittest.TestCase):
    """Bad configurations end the daemon with a clear message and the right status."""

    def setUp(self):
        self.unit = Unit(BUILD, SOURCE)

    def tearDown(self):
        self.unit.close()

    def run_daemon(self, *arguments, foreground=True):
        self.unit.start(*arguments, foreground=foreground)
        return self.unit.wait(timeout=30)

    def test_a_disabled_configuration_exits_0(self):
        self.unit.write("zentar.xml", self.unit.read("zentar.xml").replace('enable="yes"', 'enable="no"'))
        self.assertEqual(0, self.run_daemon(foreground=False))

    def test_disabled_is_ignored_in_the_foreground(self):
        self.unit.write("zentar.xml", self.unit.read("zentar.xml").replace('enable="yes"', 'enable="no"'))
        self.unit.start()
        self.assertTrue(self.unit.wait_for_log('Zentar::initialiseFromXmlFile enable="no" ignored in forground mode'))
        self.unit.wait_for_panel(lambda rows: rows[1].startswith("v1.5.1"))
        self.assertEqual(0, self.unit.stop())

    def test_failures_exit_1_with_the_message(self):
        cases = [
            ("routing.xml", lambda text: text.replace("<switches", "<switchez", 1), [],
             "Failed to validate routing configuration file: routing.xml"),
            ("zentar.xml", lambda text: text, ["--interface", "eth9"],
             'CpuEthernetInterface::setupNetworking Interface "eth9" not found.'),
            ("zentar.xml", lambda text: text, ["--interface", "eth0.123456789012"],
             'interface name "eth0.123456789012" is longer than 16 bytes'),
        ]
        for name, change, arguments, message in cases:
            with self.subTest(message=message, arguments=arguments):
                original = self.unit.read(name)
                self.unit.write(name, change(original))
                try:
                    self.assertEqual(1, self.run_daemon(*arguments))
                    self.assertIn(message, self.unit.output)
                    self.assertIn("Zentar Done", self.unit.output)
                finally:
                    self.unit.write(name, original)

    def test_without_a_usable_factory_file_a_broken_configuration_exits_1(self):
        self.unit.write("zentar.xml", "broken")
        self.unit.write("default_zentar.xml", "broken too")
        self.assertEqual(1, self.run_daemon())
        self.assertIn("Failed to validate zentar configuration file: zentar.xml", self.unit.output)
        self.assertEqual("broken", self.unit.read("zentar.xml"))
        self.assertFalse(os.path.exists(os.path.join(self.unit.xml, "zentar.xml.rejected-1")))

    def test_a_bad_command_line_exits_1(self):
        self.assertEqual(1, self.run_daemon("--testMode"))
        self.assertIn("needs a value", self.unit.output)

    def test_an_unknown_audio_manager_exits_1_with_the_reason(self):
        self.assertEqual(1, self.run_daemon("--audioManager", "bogus"))
        self.assertIn('--audioManager must be fpga or software, not "bogus"', self.unit.output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
