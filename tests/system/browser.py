"""Headless Chromium driven through its DevTools protocol over a pipe (--remote-debugging-pipe):
JSON messages ending in a NUL byte, commands on the browser's descriptor 3, answers and events on
its descriptor 4. Python's standard library only."""

import base64
import fcntl
import json
import os
import select
import shutil
import subprocess
import tempfile
import time


class BrowserError(AssertionError):
    pass


class Browser:
    def __init__(self, width=1280, height=900):
        program = shutil.which("chromium") or shutil.which("chromium-browser")
        if not program:
            raise FileNotFoundError("chromium is not installed")
        self.profile = tempfile.mkdtemp(prefix="chromium-profile-")
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()

        def descriptors():
            # Copied above 4 first, so that neither lands on the other's place.
            reading = fcntl.fcntl(to_browser_read, fcntl.F_DUPFD, 10)
            writing = fcntl.fcntl(from_browser_write, fcntl.F_DUPFD, 10)
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        self._log = tempfile.TemporaryFile()
        # Caches and settings (fontconfig's too) stay in the temporary profile, not in the home.
        environment = dict(os.environ, HOME=self.profile, XDG_CACHE_HOME=os.path.join(self.profile, "cache"),
                           XDG_CONFIG_HOME=os.path.join(self.profile, "config"))
        self.process = subprocess.Popen(
            [program, "--headless", "--no-sandbox", f"--user-data-dir={self.profile}", "--remote-debugging-pipe",
             "--disable-gpu", "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--disable-extensions", "--hide-scrollbars",
             "--mute-audio", f"--window-size={width},{height}", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log, preexec_fn=descriptors,
            close_fds=False, env=environment)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self._buffer = b""
        self._events = []
        self._next_id = 0
        self.session = None
        target = self.command("Target.createTarget", {"url": "about:blank"}, session=None)["targetId"]
        self.session = self.command("Target.attachToTarget", {"targetId": target, "flatten": True},
                                    session=None)["sessionId"]
        self.command("Page.enable")
        self.command("Runtime.enable")

    def close(self):
        try:
            if self.process.poll() is None:
                self.command("Browser.close", session=None, timeout=5)
                self.process.wait(timeout=10)
        except (BrowserError, subprocess.TimeoutExpired, OSError):
            self.process.kill()
            self.process.wait()
        finally:
            os.close(self._to_browser)
            os.close(self._from_browser)
            self._log.close()
            shutil.rmtree(self.profile, ignore_errors=True)

    def log(self):
        self._log.seek(0)
        return self._log.read().decode("utf-8", "replace")

    def _read_message(self, deadline):
        while b"\0" not in self._buffer:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            ready, _, _ = select.select([self._from_browser], [], [], remaining)
            if not ready:
                return None
            chunk = os.read(self._from_browser, 65536)
            if not chunk:
                raise BrowserError("chromium closed its pipe:\n" + self.log()[-3000:])
            self._buffer += chunk
        message, _, self._buffer = self._buffer.partition(b"\0")
        return json.loads(message)

    def command(self, method, params=None, session="page", timeout=30):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session == "page":
            session = self.session
        if session:
            message["sessionId"] = session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read_message(deadline)
            if answer is None:
                raise BrowserError(f"no answer to {method} in {timeout} s")
            if answer.get("id") == self._next_id:
                if "error" in answer:
                    raise BrowserError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            if "method" in answer:
                self._events.append(answer)

    def wait_for_event(self, method, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            for index, event in enumerate(self._events):
                if event["method"] == method and event.get("sessionId") == self.session:
                    return self._events.pop(index)
            event = self._read_message(deadline)
            if event is None:
                raise BrowserError(f"no {method} in {timeout} s")
            if "method" in event:
                self._events.append(event)

    def load(self, url):
        self._events.clear()
        self.command("Page.navigate", {"url": url})
        self.wait_for_event("Page.loadEventFired")

    def evaluate(self, expression):
        result = self.command("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                   "awaitPromise": True})
        if "exceptionDetails" in result:
            raise BrowserError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def click(self, selector):
        """A mouse click in the middle of the element, as a person would make it."""
        box = self.evaluate(
            f"(() => {{ const e = document.querySelector({json.dumps(selector)});"
            f" if (!e) return null; e.scrollIntoView({{block: 'center'}});"
            f" const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; }})()")
        if box is None:
            raise BrowserError(f"nothing on the page matches {selector}")
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            self.command("Input.dispatchMouseEvent", {"type": kind, "x": box[0], "y": box[1], "button": "left",
                                                      "clickCount": 1})

    def click_and_wait_for_load(self, selector):
        self._events.clear()
        self.click(selector)
        self.wait_for_event("Page.loadEventFired")

    def emulate(self, width, height, scale=1, mobile=False):
        self.command("Emulation.setDeviceMetricsOverride", {"width": width, "height": height,
                                                            "deviceScaleFactor": scale, "mobile": mobile})

    def screenshot(self, path):
        data = self.command("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True})["data"]
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(base64.b64decode(data))
        return path
