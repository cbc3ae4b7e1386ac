"""The daemon with the software-controlled audio manager, its simulated eth0 wired to one end of a
veth pair, against the scripted far unit on the other end: the logical link, the partner's enable
requests, reflection of the partner's ports after the hold-off, hunting, bad and random frames."""

import os
import random
import re
import threading
import time
import unittest

from aes_partner import CLOCK_INTERNAL, Packet, Partner, PortStatus, tunnel_frame
from unit import Unit
from veth import add_veth_pair
from waiting import wait_until

BUILD = os.environ["ZENTAR_BUILD"]
SOURCE = os.environ["ZENTAR_SOURCE"]
UNIT_END, PARTNER_END = "va", "vb"
VLAN = 12  # the signalling VLAN of the unit's routing description
LINK_GOOD = "processingAesSignellingPacketAction Torus Logical link is good"
LINK_LOST = "AudioManager::doingAes50IoAction TORUS logical link lost."


class Sender:
    """The far unit's signalling: one packet every 50 ms, with a running sequence, while not
    paused."""

    def __init__(self, partner):
        self.partner = partner
        self.packet = Packet(clock_source=CLOCK_INTERNAL, sample_rate=96000)
        self.sequence = 0
        self._running = threading.Event()
        self._stopped = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stopped.is_set():
            if self._running.wait(0.05):
                self.packet.sequence = self.sequence
                self.partner.send(self.packet)
                self.sequence += 1
                time.sleep(0.05)

    def resume(self):
        self._running.set()

    def pause(self):
        self._running.clear()

    def stop(self):
        self._stopped.set()
        self._thread.join(timeout=5)


class SoftwareManagerOverVethTest(unittest.TestCase):
    def setUp(self):
        add_veth_pair(self, UNIT_END, PARTNER_END)
        self.partner = Partner(PARTNER_END, VLAN)
        self.addCleanup(self.partner.close)
        self.sender = Sender(self.partner)
        self.addCleanup(self.sender.stop)
        self.unit = Unit(BUILD, SOURCE)
        self.addCleanup(self.unit.close)
        self.unit.unitsim("ports", "defaults")
        self.unit.env["ZENTAR_SIM_ETH0"] = UNIT_END

    def start(self, clock_source, group="ff"):
        text = self.unit.read("zentar.xml")
        text = re.sub(r'clocksource="[^"]*"', f'clocksource="{clock_source}"', text)
        self.unit.write("zentar.xml", re.sub(r'autohuntportgroup="[^"]*"', f'autohuntportgroup="{group}"', text))
        self.unit.start("--audioManager", "software")
        self.assertTrue(self.unit.wait_for_log("CpuEthernetInterface::configuringVlanInterfaces"), self.unit.log())
        self.unit.unitsim("snake", "good")
        self.unit.unitsim("snake", "stable")
        self.assertTrue(self.unit.wait_for_log("AudioManager::doingAes50IoAction TORUS is Stable."), self.unit.log())

    def port_line(self, port):
        shown = self.unit.unitsim("show", "ports")
        return next(line for line in shown.splitlines() if line.startswith(f"AES50 port {port}:"))

    def unit_packet(self, condition, timeout=30):
        """The first packet from the unit that meets the condition."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            frame = self.partner.receive(timeout=deadline - time.monotonic())
            if frame and frame.length_field == 128 and len(frame.payload) == 128 and condition(frame.packet):
                return frame.packet
        raise AssertionError(f"no such packet from the unit within {timeout} s")

    def test_the_logical_link_comes_up_and_is_lost_once_per_loss(self):
        self.start("snake")
        packet = self.unit_packet(lambda packet: True)
        self.assertEqual((2, -1, 96000), (packet.clock_source, packet.sync_port, packet.sample_rate))
        later = self.unit_packet(lambda later: later.sequence > packet.sequence)
        self.assertTrue(later.synchronised)

        for loss in (1, 2):
            self.sender.resume()
            self.unit.wait_for_panel(lambda rows: rows[1] == "xxxxxxxx RI-96-S")
            self.assertEqual(loss, self.unit.log().count(LINK_GOOD))
            self.assertEqual(loss - 1, self.unit.log().count(LINK_LOST))
            self.sender.pause()
            wait_until(lambda: self.unit.log().count(LINK_LOST) == loss, what=f"loss {loss}", timeout=30)
            # The partner's ports blanked, the status field beside them whole.
            self.unit.wait_for_panel(lambda rows: rows[1] == "         SS-96-S")
        self.assertEqual(0, self.unit.stop(timeout=10))
        # The threads that call into the audio manager stop first.
        log = self.unit.log()
        self.assertLess(log.index("VlanTunnelListenerThread::abort"), log.index("HuntingManagerThread::abort() exit"))

    def test_the_slave_follows_the_partners_enable_requests(self):
        self.start("snake")
        self.sender.packet.enable[3] = True
        self.sender.resume()
        wait_until(lambda: "enabled yes muted no" in self.port_line(4), what="port 4 enabled", timeout=30)
        self.assertIn("enabled no muted yes", self.port_line(3))
        self.sender.packet.enable[3] = False
        wait_until(lambda: "enabled no muted yes" in self.port_line(4), what="port 4 disabled", timeout=30)

    def test_a_port_the_partner_reports_is_reflected_after_the_hold_off(self):
        self.unit.unitsim("aes50", "5", "data", "up")
        self.unit.unitsim("aes50", "5", "audio", "up")
        self.start("internal")
        self.sender.packet.ports[4] = PortStatus(data_good=True)
        self.sender.resume()
        self.assertTrue(self.unit.wait_for_log(LINK_GOOD))
        self.assertIn("enabled no", self.port_line(5))
        # Ten seconds of a steady link and a steady port, then the port follows the partner's.
        wait_until(lambda: "enabled yes muted no" in self.port_line(5), timeout=60, what="port 5 reflected")
        self.assertIn("enabled no muted yes", self.port_line(4))
        # Its own audio has been good as long: the partner is asked to enable its port 5.
        self.unit_packet(lambda packet: packet.enable[4])
        self.sender.packet.ports[4] = PortStatus()
        wait_until(lambda: "enabled no muted yes" in self.port_line(5), timeout=60, what="port 5 followed down")

    def test_the_unit_hunts_for_its_sync_port_in_the_group(self):
        self.start("aes50", group="0e")
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("H2-96-S"))
        self.sender.resume()
        # Port 2 hears its AES50 partner: at the next check, every 30 s, the clocks follow it.
        self.unit.unitsim("aes50", "2", "data", "up")
        self.unit.unitsim("aes50", "2", "audio", "up")
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("S2-96-S"), timeout=60)
        self.assertIn("HuntingManager::synchronisationPortIsSynchronisedAction", self.unit.log())
        self.assertIn("forced internal no", self.unit.unitsim("show", "ports"))
        self.assertIn("clock follows port 2", self.unit.unitsim("show", "ports"))
        self.unit_packet(lambda packet: packet.hunting and packet.sync_port == 1 and packet.synchronised)

    def test_bad_frames_give_a_notice_and_no_event(self):
        self.start("internal")
        for sequence in range(3):
            self.partner.send(Packet(sequence=sequence))
        self.assertTrue(self.unit.wait_for_log(LINK_GOOD))
        self.partner.send(Packet(sequence=500), length=200)
        self.partner.send(Packet(sequence=501), length=127)
        self.partner.send(Packet(sequence=502), payload_length=129, length=129)
        for sequence in range(3, 6):
            self.partner.send(Packet(sequence=sequence))
        notice = "VlanTunnelListenerThread::run unexpected packet on vlan 12 ,poll status 1 dataLength {} "
        self.assertTrue(self.unit.wait_for_log(notice.format(143)), self.unit.log())
        wait_until(lambda: self.unit.log().count(notice.format(142)) == 2, what="two notices of lying lengths",
                   timeout=30)
        # Had a refused frame become an event, the packets after it would be out of sequence.
        self.unit_packet(lambda packet: True)
        self.assertNotIn("Out of sequence packet", self.unit.log())
        self.assertEqual(0, self.unit.stop(timeout=10))

    def test_the_daemon_survives_random_payloads(self):
        self.start("snake")
        chance = random.Random(1234)
        for count in range(3000):
            if count % 2:
                payload = bytes(chance.getrandbits(8) for _ in range(128))
                self.partner.send_frame(tunnel_frame(payload, VLAN, self.partner.address))
            else:
                size = chance.randrange(0, 1400)
                payload = bytes(chance.getrandbits(8) for _ in range(size))
                self.partner.send_frame(tunnel_frame(payload, VLAN, self.partner.address,
                                                     length=chance.getrandbits(16)))
        self.sender.resume()
        self.unit.wait_for_panel(lambda rows: rows[1] == "xxxxxxxx RI-96-S")
        self.assertIsNone(self.unit.process.poll())
        self.assertEqual(0, self.unit.stop(timeout=10))


if __name__ == "__main__":
    unittest.main(verbosity=2)
