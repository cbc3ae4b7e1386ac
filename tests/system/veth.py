"""A veth pair inside the test's private network namespace, for a test case's life."""

import subprocess


def add_veth_pair(case, first, second):
    """Makes first and second, both up, removed at the case's clean-up; skips the case where veth
    interfaces are not available."""
    made = subprocess.run(["ip", "link", "add", first, "type", "veth", "peer", "name", second],
                          capture_output=True, text=True)
    if made.returncode != 0:
        case.skipTest(f"veth interfaces are not available here: {made.stderr.strip()}")
    case.addCleanup(subprocess.run, ["ip", "link", "del", first], capture_output=True)
    for end in (first, second):
        subprocess.run(["ip", "link", "set", end, "up"], check=True)
