"""Waiting for a condition with a deadline, never for a fixed time."""

import time


def wait_until(condition, what, timeout=20):
    """Waits for condition() to hold, with a deadline; AssertionError naming what did not happen."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError(f"never happened within {timeout} s: {what}")
