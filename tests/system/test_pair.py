"""Two simulated units joined by a snake, each in its own namespaces (tests/system/pair.py)."""

import os
import re
import subprocess
import sys
import unittest

import pair
from pair import Pair
from waiting import wait_until
from webserver import WebServer

BUILD = os.environ["ZENTAR_BUILD"]
SOURCE = os.environ["ZENTAR_SOURCE"]


def set_audio(unit, **attributes):
    text = unit.read("zentar.xml")
    for name, value in attributes.items():
        text, count = re.subn(rf'{name}="[^"]*"', f'{name}="{value}"', text)
        assert count == 1, name
    unit.write("zentar.xml", text)


def ports_field(rows):
    """The port letters of the status field, or None while the snake is not stable."""
    field = rows[1][:8]
    return None if field.strip() == "" else field


class PairTest(unittest.TestCase):
    def setUp(self):
        self.pair = Pair(BUILD, SOURCE)
        # A cleanup, not tearDown: a subclass's setUp that fails after this still ends the pair.
        self.addCleanup(self.pair.close)
        self.a, self.b = self.pair.a, self.pair.b

    def start(self):
        for unit in self.pair.units:
            unit.start()

    def stop(self):
        for unit in self.pair.units:
            self.assertEqual(0, unit.stop(), unit.log()[-3000:])


class Harness(PairTest):
    def test_each_unit_has_its_own_namespaces_fixed_ports_panel_and_web_server(self):
        # Different addresses, the same fixed ports: each unit's daemon and page answer for itself.
        set_audio(self.a, ipaddress="c0a80002")
        self.start()
        rows_a, rows_b = self.pair.wait_for_panels(lambda rows: rows[0].startswith("192.168.0.2"),
                                                   lambda rows: rows[0].startswith("192.168.0.1"))
        self.assertTrue(rows_b[1].startswith("v1."), rows_b)
        for unit, address in ((self.a, "192.168.0.2"), (self.b, "192.168.0.1")):
            server = WebServer(unit).start("-document_root", os.path.join(unit.root, "var/www/htdocs"),
                                           "-listening_port", "8080")
            try:
                self.assertEqual(8080, server.port)
                wait_until(lambda: server.get("/").status == 200, f"unit {unit.end}'s page")
                self.assertIn(address, server.get("/").text)
            finally:
                server.close()
        # Each unit's shared memory is its own: the daemon's sections and the simulator's state.
        self.a.unitsim("aes50", "3", "audio", "up")
        self.assertIn("AES50 port 3: data up   audio up", self.a.unitsim("show", "ports"))
        self.assertIn("AES50 port 3: data down audio down", self.b.unitsim("show", "ports"))
        self.a.run("touch", "/dev/shm/only-a")
        self.assertNotEqual(0, self.b.run("test", "-e", "/dev/shm/only-a", check=False).returncode)
        self.assertNotIn("ZENTAR_SIM_PORTS", subprocess.run(["ls", "/dev/shm"], capture_output=True,
                                                            text=True).stdout)
        self.stop()

    def test_the_snake_interface_is_a_veth_pair_between_the_units(self):
        for unit in self.pair.units:
            self.assertIn("state UP", unit.run("ip", "link", "show", pair.SNAKE_INTERFACE).stdout)
        self.a.snake_interface(up=False)
        wait_until(lambda: "NO-CARRIER" in self.b.run("ip", "link", "show", pair.SNAKE_INTERFACE).stdout,
                   "B's end losing its carrier")
        self.a.snake_interface(up=True)
        wait_until(lambda: "NO-CARRIER" not in self.b.run("ip", "link", "show", pair.SNAKE_INTERFACE).stdout,
                   "B's end getting its carrier back")

    def test_each_unit_s_tunnel_frames_reach_the_other_over_the_snake_interface(self):
        def peer(unit, to_send, to_receive):
            process = subprocess.Popen(
                unit.command([os.path.join(BUILD, "bin", "tunnel_peer"), os.path.join(SOURCE, "etc"), str(to_send),
                              str(to_receive)]),
                env=unit.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            self.addCleanup(lambda: process.poll() is None and process.kill())
            return process

        for sender, receiver in ((self.a, self.b), (self.b, self.a)):
            listening = peer(receiver, 0, 3)
            ready = listening.stdout.readline()
            self.assertTrue(ready.startswith(f"READY vlan 12 interface eth0.12 wired {pair.SNAKE_INTERFACE}"), ready)
            sending = peer(sender, 3, 0)
            heard, _ = listening.communicate(timeout=60)
            self.assertEqual([f"received 142 bytes length field 128 sequence {n}" for n in range(3)] +
                             ["done received 3"], heard.splitlines(), f"from unit {sender.end}")
            sending.communicate(timeout=30)
            self.assertEqual((0, 0), (listening.returncode, sending.returncode))

    def test_the_cable_is_shared_and_the_partner_is_the_other_unit(self):
        self.a.unitsim("snake", "stable")
        self.b.unitsim("aes50", "2", "data", "up")
        for unit in self.pair.units:
            self.assertIn("Snake: good, stable", unit.unitsim("show", "ports"))
        self.assertIn("Partner: clock internal, sync port 1, data 0x02, audio 0x00", self.a.unitsim("show", "ports"))
        self.b.unitsim("fibre", "multi")
        self.assertIn("Fibre module: multi-mode", self.a.unitsim("show", "ports"))
        self.assertIn("this unit is end B", self.b.unitsim("show", "cable"))

        refused = self.a.run(os.path.join(BUILD, "bin", "unitsim"), "partner", "sync", "3", check=False)
        self.assertEqual(1, refused.returncode)
        self.assertIn("this unit's partner is the unit at end B of the snake cable", refused.stderr)
        unjoined = self.a.run("env", "ZENTAR_SIM_SNAKE_END=c", os.path.join(BUILD, "bin", "unitsim"), "show", "ports",
                              check=False)
        self.assertEqual(1, unjoined.returncode)
        self.assertIn('ZENTAR_SIM_SNAKE_END must be "a" or "b"', unjoined.stderr)

    def test_a_daemon_whose_cable_cannot_be_used_says_so_and_runs_alone(self):
        self.a.env["ZENTAR_SIM_SNAKE"] = self.pair.directory
        self.a.start()
        self.assertTrue(self.a.wait_for_log(f"UnitHardware::compose no snake cable: SnakeCable({self.pair.directory})"),
                        self.a.log()[-3000:])
        self.a.wait_for_panel(lambda rows: rows[1].endswith("SI-96-S"))
        self.assertEqual(0, self.a.stop())


class FpgaControlledPair(PairTest):
    """The default manager: what each unit's FPGA learns of the other comes over the snake cable
    from the other unit's simulated registers."""

    def setUp(self):
        super().setUp()
        # A follows its AES50 port 3; B is slaved to the snake. Every port up at both ends.
        set_audio(self.a, clocksource="aes50", autohuntportgroup="04")
        set_audio(self.b, clocksource="snake")
        self.pair.unitsim("aes50", "all", "audio", "up")
        self.a.unitsim("snake", "stable")
        self.start()
        self.pair.wait_for_panels(lambda rows: rows[1] == "AAAAAAAA F3-96-S",
                                  lambda rows: rows[1] == "AAAAAAAA R3-96-S")

    def test_a_port_of_a_going_down_changes_b_s_panel(self):
        self.a.unitsim("aes50", "5", "audio", "down")
        self.b.wait_for_panel(lambda rows: rows[1] == "AAAAxAAA R3-96-S")
        self.a.unitsim("aes50", "5", "audio", "up")
        self.b.unitsim("aes50", "7", "data", "down")
        # B's own port 7 without data: the letter says B has A's audio there, not its own link.
        self.b.wait_for_panel(lambda rows: rows[1] == "AAAAAADA R3-96-S")
        self.a.wait_for_panel(lambda rows: rows[1] == "AAAAAAxA F3-96-S")
        self.stop()

    def test_a_s_clock_reaches_b(self):
        set_audio(self.a, clocksource="internal")
        self.a.stop()
        self.a.start()
        self.b.wait_for_panel(lambda rows: rows[1] == "AAAAAAAA RI-96-S")
        self.stop()

    def test_snake_lost_on_one_unit_is_lost_on_both_and_both_recover(self):
        self.a.unitsim("snake", "bad")
        rows_a, rows_b = self.pair.wait_for_panels(lambda rows: ports_field(rows) is None,
                                                   lambda rows: rows[1].endswith("NS-96-S"))
        self.assertIsNone(ports_field(rows_b))
        for unit in self.pair.units:
            self.assertTrue(unit.wait_for_log("TORUS audio sync lost."), unit.log()[-3000:])
            self.assertIn("Snake: bad", unit.unitsim("show", "ports"))
        self.b.unitsim("snake", "stable")
        self.pair.wait_for_panels(lambda rows: rows[1] == "AAAAAAAA F3-96-S",
                                  lambda rows: rows[1] == "AAAAAAAA R3-96-S")
        for unit in self.pair.units:
            self.assertEqual(2, unit.log().count("TORUS audio sync aquired."), unit.log()[-3000:])
        self.stop()

    def test_taking_the_snake_interface_down_leaves_the_snake_good(self):
        self.a.snake_interface(up=False)
        wait_until(lambda: "NO-CARRIER" in self.b.run("ip", "link", "show", pair.SNAKE_INTERFACE).stdout,
                   "B's end losing its carrier")
        # The FPGAs still talk over the cable: a change at A still reaches B's panel.
        self.a.unitsim("aes50", "2", "audio", "down")
        self.b.wait_for_panel(lambda rows: rows[1] == "AxAAAAAA R3-96-S")
        for unit in self.pair.units:
            self.assertIn("Snake: good, stable", unit.unitsim("show", "ports"))
            self.assertNotIn("TORUS audio sync lost.", unit.log())
        self.a.snake_interface(up=True)
        self.stop()


def software_manager_missing():
    """Why two units cannot run the software-controlled manager against each other, or None: the
    daemon names the option in its usage, and the simulated CPU interface can be wired to the
    snake interface (the build knows ZENTAR_SIM_ETH0)."""
    usage = subprocess.run([os.path.join(BUILD, "bin", "zentar"), "--help"], capture_output=True, text=True,
                           timeout=30)
    if "--audioManager" not in usage.stdout + usage.stderr:
        return "needs --audioManager software, which this zentar does not offer"
    wired = subprocess.run(["grep", "-rlq", "--binary-files=binary", "ZENTAR_SIM_ETH0",
                            os.path.join(BUILD, "bin", "zentar"), os.path.join(BUILD, "lib")], capture_output=True)
    if wired.returncode != 0:
        return "needs a simulated CPU interface that ZENTAR_SIM_ETH0 wires to the snake interface"
    return None


LINK_GOOD = "ZentarAudioManagerSoftwareControlled::processingAesSignellingPacketAction Torus Logical link is good"
LINK_LOST = "AudioManager::doingAes50IoAction TORUS logical link lost."
SYNC_LOST = "AudioManager::doingAes50IoAction TORUS audio sync lost."


def port_line(unit, port):
    """The line of unitsim show ports for an AES50 port, as people count them."""
    for line in unit.unitsim("show", "ports").splitlines():
        if line.startswith(f"AES50 port {port}:"):
            return line
    raise AssertionError(f"unit {unit.end} shows no AES50 port {port}")


class SoftwareControlledPair(PairTest):
    """Both units run the software-controlled manager: their port status crosses the snake
    interface as tunnel frames; only the physical snake is shared. A runs on its internal clock,
    B is slaved to the snake; every port is up at both ends."""

    def setUp(self):
        reason = software_manager_missing()
        if reason:
            self.skipTest(reason)
        super().setUp()
        set_audio(self.a, clocksource="internal")
        set_audio(self.b, clocksource="snake")
        self.pair.unitsim("aes50", "all", "audio", "up")
        self.a.unitsim("snake", "stable")

    def start(self):
        for unit in self.pair.units:
            unit.start("--audioManager", "software")

    def link_up(self):
        self.start()
        for unit in self.pair.units:
            self.assertTrue(unit.wait_for_log(LINK_GOOD), unit.log()[-3000:])
        return self.b.wait_for_panel(lambda rows: rows[1].startswith("AAAAAAAA ") and rows[1].endswith("RI-96-S"))

    def test_link_up_b_follows_a_s_clock_and_shows_a_s_ports(self):
        self.link_up()
        self.a.unitsim("aes50", "6", "audio", "down")
        self.b.wait_for_panel(lambda rows: rows[1].startswith("AAAAADAA "))
        self.stop()

    def test_a_port_going_down_on_b_is_reflected_on_a_and_comes_back(self):
        self.link_up()
        # Once the logical link has held for the hold-off, A's ports follow B's.
        wait_until(lambda: "enabled yes muted no" in port_line(self.a, 4), "A's port 4 following B's", timeout=40)
        self.b.unitsim("aes50", "4", "data", "down")
        # After the hold-off A's port 4 follows its partner: disabled and muted.
        wait_until(lambda: "enabled no muted yes" in port_line(self.a, 4), "A's port 4 disabled", timeout=40)
        self.b.unitsim("aes50", "4", "audio", "up")
        wait_until(lambda: "enabled yes muted no" in port_line(self.a, 4), "A's port 4 enabled again", timeout=40)
        self.stop()

    def test_logical_link_lost_with_the_snake_interface_down_and_back(self):
        self.link_up()
        self.a.snake_interface(up=False)
        for unit in self.pair.units:
            self.assertTrue(unit.wait_for_log(LINK_LOST), unit.log()[-3000:])
        # The status field stays whole; the remote port status is cleared.
        self.b.wait_for_panel(lambda rows: rows[1].startswith(" " * 9) and rows[1].endswith("SS-96-S"))
        self.a.snake_interface(up=True)
        for unit in self.pair.units:
            wait_until(lambda: unit.log().count(LINK_GOOD) == 2, f"unit {unit.end}'s logical link back")
            self.assertEqual(1, unit.log().count(LINK_LOST), unit.log()[-3000:])
        self.assertIn("Snake: good, stable", self.b.unitsim("show", "ports"))
        self.stop()

    def test_snake_lost_both_lose_sync_b_resets_its_ports_both_recover(self):
        self.link_up()
        self.b.unitsim("snake", "bad")
        for unit in self.pair.units:
            self.assertTrue(unit.wait_for_log(SYNC_LOST), unit.log()[-3000:])
        self.b.wait_for_panel(lambda rows: rows[1].endswith("NS-96-S"))
        self.assertIn("AES50 set: reset yes", self.b.unitsim("show", "ports"))
        self.a.unitsim("snake", "stable")
        for unit in self.pair.units:
            wait_until(lambda: unit.log().count(LINK_GOOD) == 2, f"unit {unit.end}'s logical link back")
        self.b.wait_for_panel(lambda rows: rows[1].startswith("AAAAAAAA ") and rows[1].endswith("RI-96-S"))
        self.stop()

    def test_hunting_a_finds_the_sync_port_b_follows_its_enable_requests_and_a_s_clock_is_not_forced(self):
        # A hunts among its ports 2 to 4; only port 3 has data at both ends.
        set_audio(self.a, clocksource="aes50", autohuntportgroup="0e")
        for unit in self.pair.units:
            unit.unitsim("aes50", "all", "data", "down")
            unit.unitsim("aes50", "3", "audio", "up")
        self.start()
        # While it hunts, A runs on its internal clock, forced.
        wait_until(lambda: "forced internal yes" in self.a.unitsim("show", "ports"), "A's clock forced internal")
        for unit in self.pair.units:
            self.assertTrue(unit.wait_for_log(LINK_GOOD), unit.log()[-3000:])
        self.a.wait_for_panel(lambda rows: rows[1].endswith("S3-96-S"), timeout=60)
        wait_until(lambda: "forced internal no" in self.a.unitsim("show", "ports"), "A's clock no longer forced",
                   timeout=60)
        self.b.wait_for_panel(lambda rows: rows[1].endswith("R3-96-S"), timeout=60)
        # A's enable requests: B opens its port 3, the one A follows, and mutes and disables the rest.
        wait_until(lambda: "enabled yes muted no" in port_line(self.b, 3), "B's port 3 enabled", timeout=60)
        for port in (1, 2, 4, 8):
            self.assertIn("enabled no muted yes", port_line(self.b, port))
        self.stop()


if __name__ == "__main__":
    reason = pair.unavailable()
    if reason:
        print(f"SKIPPED: two units cannot be joined here: {reason}")
        sys.exit(77)
    unittest.main(verbosity=2)
