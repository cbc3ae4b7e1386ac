"""The upgrade cycle once with a real browser: headless Chromium chooses the archive in the
update page's file field and presses the button, as a person would."""

import os
import shutil
import sys
import unittest

from browser import Browser
from test_update_cycle import URL, UpdateCycleTest, wait_for


class UpdateInABrowser(UpdateCycleTest):
    def setUp(self):
        super().setUp()
        self.browser = Browser()

    def tearDown(self):
        self.browser.close()
        super().tearDown()

    def test_an_uploaded_archive_is_installed_and_the_unit_comes_back_with_it(self):
        wait_for(self.serving, "the web server serves")
        wait_for(self.daemon, "the daemon runs")
        archive = self.make_update("firmware.tar", "browser-test")

        self.browser.load(URL + "/update")
        document = self.browser.command("DOM.getDocument")
        field = self.browser.command("DOM.querySelector", {"nodeId": document["root"]["nodeId"],
                                                           "selector": "input[type=file]"})
        self.browser.command("DOM.setFileInputFiles", {"files": [archive], "nodeId": field["nodeId"]})
        self.browser.click_and_wait_for_load("button[type=submit]")
        self.assertIn("firmware.tar", self.browser.evaluate("document.body.innerText"))

        wait_for(lambda: "browser-test" in self.boot_state(), "the unit boots the new image", timeout=120)
        apps = os.path.join(self.root, "opt/kelvo/apps/bin/")
        wait_for(lambda: (d := self.daemon()) and d[1].startswith(apps), "the daemon runs from the new image")
        wait_for(self.serving, "the web server is back")


del UpdateCycleTest

if __name__ == "__main__":
    if not shutil.which("chromium"):
        print("SKIPPED: chromium is not installed (scripts/setup installs it)")
        sys.exit(77)
    unittest.main(verbosity=2)
