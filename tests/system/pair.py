"""Two simulated units, A and B, joined by a snake, for system tests.

Each unit runs in its own network and mount namespaces (its own loopback with the fixed ports, its
own /dev/shm, its own unit root). The snake is two things: a veth pair, one end in each unit's
network namespace under the name SNAKE_INTERFACE (the unit's simulated CPU interface sends and
receives its frames there: ZENTAR_SIM_ETH0), and the snake cable file both units' simulators map
(ZENTAR_SIM_SNAKE, ZENTAR_SIM_SNAKE_END), which holds the cable's physical state only.

The pair lives inside the namespaces of tests/system/isolate, which hold both units' namespaces;
nothing here touches the host's network or mounts. Every program of a unit, unitsim, curl and ip
included, runs inside that unit's namespaces through nsenter (Unit.command).
"""

import os
import shutil
import subprocess
import tempfile

from unit import Unit
from waiting import wait_until

SNAKE_INTERFACE = "snake0"

# Sets up one unit's namespaces and holds them open: the namespaces live as long as this process.
HOLDER = """
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
ip link set lo up
ip link set lo multicast on 2>/dev/null || true
ip route add 224.0.0.0/4 dev lo 2>/dev/null || true
echo ready
exec sleep 2147483647
"""


def unavailable():
    """Why two units cannot be joined here, or None. Needs the namespaces of isolate (or root), a
    nested network and mount namespace, and veth pairs."""
    if os.environ.get("ZENTAR_ISOLATED") != "1" and os.geteuid() != 0:
        return "the pair needs the private namespaces of tests/system/isolate"
    for tool in ("unshare", "nsenter", "ip"):
        if not shutil.which(tool):
            return f"{tool} is not installed"
    probe = subprocess.run(["unshare", "-n", "-m", "--propagation", "private", "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        return f"nested network and mount namespaces are not available ({probe.stderr.strip()})"
    probe = subprocess.run(["ip", "link", "add", "pairprobe0", "type", "veth", "peer", "name", "pairprobe1"],
                           capture_output=True, text=True)
    if probe.returncode != 0:
        return f"veth pairs are not available ({probe.stderr.strip()}; is the kernel's veth module loaded?)"
    subprocess.run(["ip", "link", "del", "pairprobe0"], capture_output=True)
    return None


class Namespaces:
    """A network and mount namespace of its own, held open by a process: loopback up with a
    multicast route, a fresh /dev/shm."""

    def __init__(self):
        self.holder = subprocess.Popen(["unshare", "-n", "-m", "--propagation", "private", "sh", "-c", HOLDER],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.holder.stdout.readline()
        if line.strip() != "ready":
            self.close()
            raise RuntimeError(f"cannot set up a unit's namespaces: {self.holder.stderr.read()}")
        self.pid = self.holder.pid

    def command(self, argv, cwd=None):
        return ["nsenter", "-t", str(self.pid), "-n", "-m", f"--wd={cwd or '/'}", "--", *argv]

    def close(self):
        if self.holder.poll() is None:
            self.holder.kill()
        self.holder.wait()
        for stream in (self.holder.stdout, self.holder.stderr):
            stream.close()


class PairUnit(Unit):
    """One unit of a pair: a Unit whose programs run in its own namespaces, joined to the snake."""

    def __init__(self, build, source, end, cable):
        self.end = end
        self.namespaces = Namespaces()
        try:
            super().__init__(build, source)
        except BaseException:
            self.namespaces.close()
            raise
        self.env.update(ZENTAR_SIM_SNAKE=cable, ZENTAR_SIM_SNAKE_END=end, ZENTAR_SIM_ETH0=SNAKE_INTERFACE)

    def command(self, argv, cwd=None):
        return self.namespaces.command(argv, cwd)

    def run(self, *argv, check=True, timeout=30):
        """Runs a command in the unit's namespaces, with its environment."""
        result = subprocess.run(self.command(list(argv)), env=self.env, capture_output=True, text=True,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise AssertionError(f"unit {self.end}: {' '.join(argv)}: {result.stdout}{result.stderr}")
        return result

    def snake_interface(self, up):
        self.run("ip", "link", "set", SNAKE_INTERFACE, "up" if up else "down")

    def close(self):
        try:
            super().close()
        finally:
            self.namespaces.close()


class Pair:
    """Units a and b, each in its own namespaces, joined by a veth pair and the snake cable. The
    cable starts bad; the units start with every link down (unitsim ports defaults)."""

    def __init__(self, build, source):
        self.directory = tempfile.mkdtemp(prefix="pair-")
        self.cable = os.path.join(self.directory, "snake-cable")
        self.units = []
        try:
            for end in ("a", "b"):
                self.units.append(PairUnit(build, source, end, self.cable))
            self.a, self.b = self.units
            subprocess.run(["ip", "link", "add", SNAKE_INTERFACE, "netns", str(self.a.namespaces.pid), "type", "veth",
                            "peer", "name", SNAKE_INTERFACE, "netns", str(self.b.namespaces.pid)],
                           check=True, capture_output=True)
            for unit in self.units:
                unit.snake_interface(up=True)
                unit.unitsim("ports", "defaults")
            self.wait_for_snake_interfaces()
        except BaseException:
            self.close()
            raise

    def wait_for_snake_interfaces(self):
        """Waits until both ends of the veth pair are up and running: frames sent before the
        kernel has activated an end are dropped."""
        for unit in self.units:
            wait_until(lambda: "state UP" in unit.run("ip", "-o", "link", "show", SNAKE_INTERFACE).stdout,
                       f"unit {unit.end}'s snake interface up")

    def unitsim(self, *words):
        """The same unitsim command on both units."""
        for unit in self.units:
            unit.unitsim(*words)

    def wait_for_panels(self, predicate_a, predicate_b, timeout=20):
        return self.a.wait_for_panel(predicate_a, timeout), self.b.wait_for_panel(predicate_b, timeout)

    def close(self):
        for unit in reversed(self.units):
            unit.close()
        self.units = []
        shutil.rmtree(self.directory, ignore_errors=True)


