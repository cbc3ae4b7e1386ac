"""A person's view of the configuration page: headless Chromium opens it on the simulated unit,
changes the clock source and the sample rate through the form and submits it; the daemon's
configuration file and front panel follow. Screenshots are kept in the build tree's artefacts."""

import os
import shutil
import sys
import unittest

from browser import Browser
from unit import Unit
from webserver import WebServer

BUILD = os.environ["ZENTAR_BUILD"]
SOURCE = os.environ["ZENTAR_SOURCE"]
ARTEFACTS = os.path.join(BUILD, "artefacts")


class ConfigurationPageInABrowser(unittest.TestCase):
    def setUp(self):
        self.unit = Unit(BUILD, SOURCE)
        self.unit.unitsim("ports", "defaults")
        self.unit.start()
        self.unit.wait_for_panel(lambda rows: rows[0].startswith("192.168.0.1"))
        self.server = WebServer(self.unit).start()
        self.browser = Browser()

    def tearDown(self):
        self.browser.close()
        self.server.close()
        self.unit.close()

    def checked(self, name):
        return self.browser.evaluate(
            f"(() => {{ const e = document.querySelector('input[name={name}]:checked'); return e && e.value; }})()")

    def test_change_clock_source_and_sample_rate_through_the_form(self):
        self.assertIn('clocksource="internal"', self.unit.read("zentar.xml"))
        self.assertIn('samplerate="96000"', self.unit.read("zentar.xml"))

        self.browser.load(self.server.url("/"))
        self.assertEqual("ZENTAR configuration", self.browser.evaluate("document.title"))
        self.assertEqual("Current configuration", self.browser.evaluate("document.getElementById('status').textContent"))
        self.assertEqual("1", self.checked("clockSource"))
        self.assertEqual("96000", self.checked("sampleRate"))
        self.browser.screenshot(os.path.join(ARTEFACTS, "webserver-configuration-before.png"))

        self.browser.click("input[name=clockSource][value='2'] + span")
        self.browser.click("input[name=sampleRate][value='48000'] + span")
        self.assertEqual("2", self.checked("clockSource"))
        self.assertEqual("48000", self.checked("sampleRate"))
        self.browser.click_and_wait_for_load("#apply")

        self.assertEqual("Successfully Configured",
                         self.browser.evaluate("document.getElementById('status').textContent"))
        self.assertEqual("2", self.checked("clockSource"))
        self.assertEqual("48000", self.checked("sampleRate"))
        xml = self.unit.read("zentar.xml")
        self.assertIn('clocksource="snake"', xml)
        self.assertIn('samplerate="48000"', xml)
        self.assertIn('ipaddress="c0a80001"', xml)
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("NS-48-S"))
        self.browser.screenshot(os.path.join(ARTEFACTS, "webserver-configuration-desktop.png"))

        self.browser.emulate(390, 844, scale=2, mobile=True)
        self.browser.load(self.server.url("/"))
        self.assertLessEqual(self.browser.evaluate("document.documentElement.scrollWidth"), 390,
                             "the page is wider than a phone's screen")
        self.browser.screenshot(os.path.join(ARTEFACTS, "webserver-configuration-phone.png"))
        self.browser.load(self.server.url("/update"))
        self.browser.screenshot(os.path.join(ARTEFACTS, "webserver-update-phone.png"))


if __name__ == "__main__":
    if not shutil.which("chromium"):
        print("SKIPPED: chromium is not installed (scripts/setup installs it)")
        sys.exit(77)
    unittest.main(verbosity=2)
