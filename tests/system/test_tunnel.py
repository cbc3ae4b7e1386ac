"""The AES signalling tunnel over a real veth pair: one unit's tunnel end (a test-mode CPU interface
whose simulated eth0 is wired to one end by ZENTAR_SIM_ETH0) against the scripted partner on the
other end. Also the partner's own codec against the unit's published packet layout."""

import os
import queue
import struct
import subprocess
import sys
import threading
import unittest

from veth import add_veth_pair
from aes_partner import (CLOCK_AES50, PACKET_LENGTH, Packet, Partner, PortStatus, tunnel_frame,
                         untag)

BUILD = os.environ["ZENTAR_BUILD"]
SOURCE = os.environ["ZENTAR_SOURCE"]
UNIT_END, PARTNER_END = "va", "vb"
VLAN = 12  # the signalling VLAN of the unit's routing description


class PartnerCodecTest(unittest.TestCase):
    def example(self):
        """Sequence 256, aes50 clock on port 2 without hunting, 48 kHz, all four flags, port 0
        with good data and audio at 48 kHz, the others down, enable request 0 only."""
        packet = Packet(sequence=256, sync_data_good=True, sync_audio_good=True, synchronised=True,
                        clock_forced_internal=True, sync_port=2, clock_source=CLOCK_AES50, sample_rate=48000)
        packet.ports[0] = PortStatus(octet=0x5A, clock_rate=48000, data_good=True, audio_good=True)
        packet.enable[0] = True
        return packet

    def test_the_example_packet_has_its_fields_at_their_offsets(self):
        data = self.example().encode()
        self.assertEqual(PACKET_LENGTH, len(data))
        self.assertEqual(bytes([0x00, 0x01, 0x00, 0x00]), data[0:4])          # sequence, little-endian
        self.assertEqual(bytes([0, 1, 1, 1, 1, 0, 0, 0]), data[4:12])         # hunting, four flags, reserved
        self.assertEqual((2, 3, 48000), struct.unpack_from("<iii", data, 12))
        self.assertEqual(bytes([0x5A, 0, 0, 0]), data[24:28])                 # port 0: octet, reserved
        self.assertEqual((48000, 1, 1), struct.unpack_from("<IBB", data, 28))
        self.assertEqual(bytes(12 * 7), data[36:120])                         # ports 1 to 7 down
        self.assertEqual(bytes([1, 0, 0, 0, 0, 0, 0, 0]), data[120:128])
        self.assertEqual(bytes([0xFF] * 4), Packet(sync_port=-1).encode()[12:16])

    def test_the_example_packet_reads_as_the_unit_writes_it(self):
        decoded = Packet.decode(self.example().encode())
        self.assertEqual(self.example(), decoded)
        self.assertEqual("00000100 aes-2h-48k DASF 0DA-48k 1da 2da 3da 4da 5da 6da 7da eddddddd", decoded.text())
        self.assertEqual("ffffffff tor-96k dasf 0da 1da 2da 3da 4da 5da 6da 7da dddddddd",
                         Packet(sequence=0xFFFFFFFF, sample_rate=96000).text())
        self.assertEqual("00000000 aes-7H-48k dasf 0da 1da 2da 3da 4da 5da 6da 7da dddddddd",
                         Packet(hunting=True, sync_port=7, clock_source=CLOCK_AES50).text())
        with self.assertRaises(ValueError):
            Packet.decode(bytes(127))

    def test_frames_are_tagged_and_untagged(self):
        payload = Packet(sequence=3).encode()
        source = bytes([2, 0, 0, 0, 0, 9])
        frame = tunnel_frame(payload, VLAN, source)
        self.assertEqual(146, len(frame))
        self.assertEqual(bytes([0x81, 0x00, 0x00, 0x0C, 0x00, 0x80]), frame[12:18])
        tagged = untag(frame, None)
        self.assertEqual((VLAN, 128, payload, source),
                         (tagged.vlan, tagged.length_field, tagged.payload, tagged.source))
        # The kernel took the tag out and reported it beside the frame.
        stripped = untag(frame[:12] + frame[16:], (1 << 4, 0, 0, 0, 0, VLAN, 0x8100))
        self.assertEqual((VLAN, 128, payload), (stripped.vlan, stripped.length_field, stripped.payload))
        self.assertIsNone(untag(frame[:12] + frame[16:], None))


def lines_of(process):
    """A queue of the process's output lines, read on a thread of its own."""
    lines = queue.Queue()

    def read():
        for line in process.stdout:
            lines.put(line.rstrip("\n"))
        lines.put(None)
    threading.Thread(target=read, daemon=True).start()
    return lines


def next_line(lines, prefix, timeout=20):
    seen = []
    while True:
        try:
            line = lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no line starting {prefix!r}; saw {seen}") from None
        if line is None:
            raise AssertionError(f"output ended before a line starting {prefix!r}; saw {seen}")
        seen.append(line)
        if line.startswith(prefix):
            return line


class TunnelOverVethTest(unittest.TestCase):
    def setUp(self):
        add_veth_pair(self, UNIT_END, PARTNER_END)
        self.partner = Partner(PARTNER_END, VLAN)
        self.addCleanup(self.partner.close)

    def start_unit(self, to_send, to_receive):
        environment = dict(os.environ, ZENTAR_SIM_ETH0=UNIT_END)
        unit = subprocess.Popen([os.path.join(BUILD, "bin", "tunnel_peer"), os.path.join(SOURCE, "etc"),
                                 str(to_send), str(to_receive)],
                                env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: unit.poll() is None and unit.kill())
        self.addCleanup(unit.stderr.close)
        self.addCleanup(unit.stdout.close)
        return unit

    def test_frames_cross_the_veth_both_ways(self):
        unit = self.start_unit(to_send=5, to_receive=6)
        lines = lines_of(unit)
        ready = next_line(lines, "READY").split()
        link = subprocess.run(["ip", "-o", "link", "show", UNIT_END], capture_output=True, text=True, check=True)
        unit_address = link.stdout.split("link/ether ")[1].split()[0]
        self.assertEqual(["READY", "vlan", "12", "interface", "eth0.12", "wired", UNIT_END, "address", unit_address],
                         ready, "the simulated eth0 has the wired interface's address")

        # What the unit sends arrives tagged with the signalling VLAN, 128 bytes long.
        received = []
        while len(received) < 5:
            frame = self.partner.receive(timeout=20)
            self.assertIsNotNone(frame, f"only {len(received)} frames from the unit arrived")
            received.append(frame)
        for sequence, frame in enumerate(received):
            self.assertEqual((VLAN, 128, PACKET_LENGTH, b"\xff" * 6),
                             (frame.vlan, frame.length_field, len(frame.payload), frame.destination))
            self.assertEqual(sequence, frame.packet.sequence)
            self.assertEqual(ready[8], frame.source.hex(":"))

        # What the partner sends reaches the listener; frames of other lengths do not.
        for sequence in range(3):
            self.partner.send(Packet(sequence=sequence))
        self.partner.send(Packet(sequence=100), payload_length=129, length=129)
        self.partner.send(Packet(sequence=101), length=200)
        self.partner.send(Packet(sequence=102), payload_length=127, length=127)
        for sequence in range(3, 6):
            self.partner.send(Packet(sequence=sequence))
        heard = []
        while not heard or not heard[-1].startswith("done"):
            heard.append(next_line(lines, ""))
        self.assertEqual(0, unit.wait(timeout=30))
        self.assertEqual([f"received 142 bytes length field 128 sequence {n}" for n in range(6)] + ["done received 6"],
                         heard)
        errors = unit.stderr.read()
        self.assertEqual(1, errors.count(f"SimulatedNetworkInterfaceBackend eth0 is wired to {UNIT_END}\n"))
        for length in (143, 142, 141):
            self.assertIn(f"unexpected packet on vlan 12 ,poll status 1 dataLength {length} ", errors)

    def test_the_partner_command_talks_to_the_unit(self):
        partner = [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "aes_partner.py")]
        listening = subprocess.Popen([*partner, "receive", PARTNER_END, "--count", "2", "--timeout", "20"],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: listening.poll() is None and listening.kill())
        self.assertIn("listening on vb, VLAN 12", listening.stderr.readline())
        unit = self.start_unit(to_send=2, to_receive=3)
        lines = lines_of(unit)
        next_line(lines, "READY")
        output, _ = listening.communicate(timeout=30)
        self.assertEqual([f"vlan 12 length 128 bytes 128 0000000{n} dasf 0da 1da 2da 3da 4da 5da 6da 7da dddddddd"
                          for n in range(2)], output.splitlines())

        def send(*arguments):
            result = subprocess.run([*partner, "send", PARTNER_END, *arguments], capture_output=True, text=True,
                                    timeout=30)
            self.assertEqual(0, result.returncode, result.stderr)
        send("--count", "1", "--length", "200")
        send("--count", "3", "--gap", "10", "--enable", "0,3", "--clock-source", "3", "--sync-port", "2")
        heard = []
        while not heard or not heard[-1].startswith("done"):
            heard.append(next_line(lines, ""))
        self.assertEqual(["received 142 bytes length field 128 sequence 0",
                          "received 142 bytes length field 128 sequence 11",
                          "received 142 bytes length field 128 sequence 12", "done received 3"], heard)
        self.assertEqual(0, unit.wait(timeout=30))

    def test_the_wired_interface_keeps_its_own_settings(self):
        unit = self.start_unit(to_send=1, to_receive=0)
        next_line(lines_of(unit), "done")
        self.assertEqual(0, unit.wait(timeout=30))
        shown = subprocess.run(["ip", "-d", "addr", "show"], capture_output=True, text=True, check=True).stdout
        self.assertNotIn("192.168.0.1", shown, "the simulated address reached a real interface")
        self.assertNotIn("eth0.12", shown)
        self.assertNotIn("802.1Q", shown, "a kernel VLAN interface was made")


if __name__ == "__main__":
    unittest.main(verbosity=2)
