"""A person's view of the configuration page: headless Chromium opens it on the simulated unit,
changes the clock source and the sample rate through the form and submits it; the daemon's
configuration file and front panel follow. Screenshots are kept in the build tree's artefacts."""

import os
import shutil
import sys
import time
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

    def wait_for_page(self, expression, expected, timeout=20):
        """Waits until the expression gives the expected value in the page (it refreshes itself)."""
        deadline = time.monotonic() + timeout
        value = None
        while time.monotonic() < deadline:
            value = self.browser.evaluate(expression)
            if value == expected or (callable(expected) and expected(value)):
                return value
            time.sleep(0.1)
        self.fail(f"{expression} stayed {value!r}, not {expected!r}")

    def tile(self, port):
        return f"document.getElementById('tile{port}').getAttribute('data-state')"

    def test_the_status_card_follows_the_unit_without_a_reload(self):
        live = "document.getElementById('live').textContent"
        panel = "[document.getElementById('panelLine1').textContent, document.getElementById('panelLine2').textContent]"
        self.unit.unitsim("aes50", "all", "audio", "up")
        self.browser.load(self.server.url("/"))
        self.wait_for_page(live, "Live")
        self.wait_for_page(self.tile(3), "audio")
        navigations = self.browser.evaluate("performance.getEntriesByType('navigation').length")

        self.unit.unitsim("aes50", "3", "audio", "down")
        self.wait_for_page(self.tile(3), "data")
        self.unit.unitsim("aes50", "5", "data", "down")
        self.wait_for_page(self.tile(5), "down")
        self.assertEqual("audio", self.browser.evaluate(self.tile(1)))
        self.unit.unitsim("fibre", "multi")
        self.wait_for_page("document.getElementById('snake').textContent", lambda text: "multi-mode" in text)
        # The panel box shows what the front panel shows (which is rewritten at most once a second).
        self.wait_for_page(panel, lambda rows: rows == self.unit.panel() and rows[1].endswith("SI-96-M"))
        self.assertEqual(navigations, self.browser.evaluate("performance.getEntriesByType('navigation').length"))
        self.browser.screenshot(os.path.join(ARTEFACTS, "webserver-status-desktop.png"))
        self.browser.command("Emulation.setEmulatedMedia",
                             {"features": [{"name": "prefers-color-scheme", "value": "dark"}]})
        self.browser.screenshot(os.path.join(ARTEFACTS, "webserver-status-dark.png"))

        # The unit stops answering: the card says so and keeps trying until it is back.
        self.assertEqual(0, self.unit.stop())
        self.wait_for_page(live, lambda text: text.startswith("The unit does not answer"))
        self.assertIn("lost", self.browser.evaluate("document.getElementById('unit').className"))
        self.unit.start()
        self.wait_for_page(live, "Live", timeout=40)
        self.wait_for_page(self.tile(3), "data")

        self.browser.emulate(390, 844, scale=2, mobile=True)
        self.browser.load(self.server.url("/"))
        self.wait_for_page(live, "Live")
        self.assertLessEqual(self.browser.evaluate("document.documentElement.scrollWidth"), 390,
                             "the page is wider than a phone's screen")
        self.browser.screenshot(os.path.join(ARTEFACTS, "webserver-status-phone.png"))


if __name__ == "__main__":
    if not shutil.which("chromium"):
        print("SKIPPED: chromium is not installed (scripts/setup installs it)")
        sys.exit(77)
    unittest.main(verbosity=2)
