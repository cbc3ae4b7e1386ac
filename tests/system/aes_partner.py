#!/usr/bin/env python3
"""A scripted far unit for the AES signalling tunnel: sends and receives tunnel frames on a network
interface (the other end of a veth pair), with its own codec of the 128-byte port-status packet.

As a library:
    partner = Partner("vb", vlan=12)
    partner.send(Packet(sequence=0, clock_source=2, enable=[True] + [False] * 7))
    frame = partner.receive(timeout=5)        # a Frame, or None
    print(frame.packet.text())

As a command (needs CAP_NET_RAW, e.g. inside `unshare -rn`):
    aes_partner.py send vb --vlan 12 --count 100 --clock-source 3 --sync-port 2 --port 0:DA:48000
    aes_partner.py send vb --gap 10 --enable 0,3        # sequence jumps by 10 after the first
    aes_partner.py send vb --length 200 --count 1       # a frame whose length field lies
    aes_partner.py receive vb --vlan 12 --count 5       # one decoded packet per line
"""

import argparse
import select
import socket
import struct
import sys
import time
from dataclasses import dataclass, field
from typing import List, Optional

PACKET_LENGTH = 128
PORTS = 8
BROADCAST = b"\xff" * 6
TAG_PROTOCOL = 0x8100
CLOCK_INTERNAL, CLOCK_SNAKE, CLOCK_AES50 = 1, 2, 3

# Linux packet socket constants Python's socket module does not name.
ETH_P_ALL = 0x0003
SOL_PACKET = 263
PACKET_AUXDATA = 8
TP_STATUS_VLAN_VALID = 1 << 4
PACKET_OUTGOING = 4
# struct tpacket_auxdata: status, len, snaplen, mac, net, vlan_tci, vlan_tpid
AUXDATA = struct.Struct("=IIIHHHH")

# The packet, little-endian: sequence, hunting, sync data good, sync audio good, synchronised,
# clock forced internal, 3 reserved, sync port, clock source, sample rate; then 8 port statuses
# of 12 bytes (octet, 3 reserved, clock rate, data good, audio good, 2 reserved) and 8 enable
# requests.
HEADER = struct.Struct("<IBBBBB3xiii")
PORT_STATUS = struct.Struct("<B3xIBB2x")
PORT_STATUS_OFFSET = 24
ENABLE_OFFSET = 120


@dataclass
class PortStatus:
    octet: int = 0
    clock_rate: int = 0
    data_good: bool = False
    audio_good: bool = False


@dataclass
class Packet:
    sequence: int = 0
    hunting: bool = False
    sync_data_good: bool = False
    sync_audio_good: bool = False
    synchronised: bool = False
    clock_forced_internal: bool = False
    sync_port: int = -1
    clock_source: int = CLOCK_SNAKE
    sample_rate: int = 48000
    ports: List[PortStatus] = field(default_factory=lambda: [PortStatus() for _ in range(PORTS)])
    enable: List[bool] = field(default_factory=lambda: [False] * PORTS)

    def encode(self) -> bytes:
        data = bytearray(PACKET_LENGTH)
        HEADER.pack_into(data, 0, self.sequence & 0xFFFFFFFF, self.hunting, self.sync_data_good,
                         self.sync_audio_good, self.synchronised, self.clock_forced_internal,
                         self.sync_port, self.clock_source, self.sample_rate)
        for index, port in enumerate(self.ports):
            PORT_STATUS.pack_into(data, PORT_STATUS_OFFSET + PORT_STATUS.size * index, port.octet,
                                  port.clock_rate, port.data_good, port.audio_good)
        for index, enabled in enumerate(self.enable):
            data[ENABLE_OFFSET + index] = 1 if enabled else 0
        return bytes(data)

    @classmethod
    def decode(cls, data: bytes) -> "Packet":
        if len(data) != PACKET_LENGTH:
            raise ValueError(f"a packet is {PACKET_LENGTH} bytes, not {len(data)}")
        (sequence, hunting, data_good, audio_good, synchronised, forced, sync_port, clock_source,
         sample_rate) = HEADER.unpack_from(data, 0)
        ports = []
        for index in range(PORTS):
            octet, rate, port_data, port_audio = PORT_STATUS.unpack_from(
                data, PORT_STATUS_OFFSET + PORT_STATUS.size * index)
            ports.append(PortStatus(octet, rate, bool(port_data), bool(port_audio)))
        enable = [data[ENABLE_OFFSET + index] != 0 for index in range(PORTS)]
        return cls(sequence, bool(hunting), bool(data_good), bool(audio_good), bool(synchronised),
                   bool(forced), sync_port, clock_source, sample_rate, ports, enable)

    def text(self) -> str:
        """The unit's one-line text form of a packet."""
        def letter(name, value):
            return name.upper() if value else name.lower()

        source = {CLOCK_SNAKE: "tor", CLOCK_INTERNAL: "int"}.get(self.clock_source, "")
        if self.clock_source == CLOCK_AES50:
            source = f"aes-{self.sync_port}{letter('h', self.hunting)}"
        rate = f"-{self.sample_rate // 1000}k " if self.sample_rate else ""
        flags = (letter("d", self.sync_data_good) + letter("a", self.sync_audio_good)
                 + letter("s", self.synchronised) + letter("f", self.clock_forced_internal))
        ports = ""
        for index, port in enumerate(self.ports):
            ports += f" {index}{letter('d', port.data_good)}{letter('a', port.audio_good)}"
            if port.clock_rate:
                ports += f"-{port.clock_rate // 1000}k"
        enables = "".join("e" if enabled else "d" for enabled in self.enable)
        return f"{self.sequence:08x} {source}{rate}{flags}{ports} {enables}"


def tunnel_frame(payload: bytes, vlan: int, source: bytes, destination: bytes = BROADCAST,
                 length: Optional[int] = None) -> bytes:
    """A frame as a unit sends it: addresses, 802.1Q tag, an 802.3 length (the payload's unless
    given), the payload."""
    length = len(payload) if length is None else length
    return destination + source + struct.pack(">HHH", TAG_PROTOCOL, vlan & 0x0FFF, length) + payload


@dataclass
class Frame:
    """A received tunnel frame with its tag taken out."""
    destination: bytes
    source: bytes
    vlan: int
    length_field: int
    payload: bytes

    @property
    def packet(self) -> Packet:
        return Packet.decode(self.payload)

    def describe(self) -> str:
        head = f"vlan {self.vlan} length {self.length_field} bytes {len(self.payload)}"
        if len(self.payload) == PACKET_LENGTH and self.length_field == PACKET_LENGTH:
            return f"{head} {self.packet.text()}"
        return f"{head} undecoded"


def untag(data: bytes, auxiliary: Optional[tuple]) -> Optional[Frame]:
    """The frame without its tag and the VLAN id, whether the kernel took the tag out (auxiliary
    data) or left it in; None for an untagged frame."""
    if auxiliary and auxiliary[0] & TP_STATUS_VLAN_VALID:
        vlan = auxiliary[5] & 0x0FFF
        rest = data[12:]
    elif len(data) >= 18 and struct.unpack_from(">H", data, 12)[0] == TAG_PROTOCOL:
        vlan = struct.unpack_from(">H", data, 14)[0] & 0x0FFF
        rest = data[16:]
    else:
        return None
    if len(rest) < 2:
        return None
    return Frame(data[0:6], data[6:12], vlan, struct.unpack_from(">H", rest, 0)[0], rest[2:])


class Partner:
    """The far unit's end of the tunnel on one interface."""

    def __init__(self, interface: str, vlan: int = 12):
        self.vlan = vlan
        self.socket = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
        self.socket.setsockopt(SOL_PACKET, PACKET_AUXDATA, 1)
        self.socket.bind((interface, ETH_P_ALL))
        self.address = self.socket.getsockname()[4][:6]
        self.sequence = 0

    def close(self):
        self.socket.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def send_frame(self, frame: bytes):
        self.socket.send(frame)

    def send(self, packet: Packet, length: Optional[int] = None, payload_length: int = PACKET_LENGTH):
        """Sends the packet; length overrides the length field, payload_length cuts or pads."""
        payload = packet.encode()[:payload_length].ljust(payload_length, b"\0")
        self.send_frame(tunnel_frame(payload, self.vlan, self.address, length=length))

    def receive(self, timeout: float) -> Optional[Frame]:
        """The next frame of the tunnel's VLAN that arrived on the interface; None at the deadline."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.socket], [], [], left)[0]:
                return None
            data, ancillary, _, address = self.socket.recvmsg(2048, socket.CMSG_SPACE(AUXDATA.size))
            if address[2] == PACKET_OUTGOING:
                continue
            auxiliary = None
            for level, kind, value in ancillary:
                if level == SOL_PACKET and kind == PACKET_AUXDATA and len(value) >= AUXDATA.size:
                    auxiliary = AUXDATA.unpack_from(value)
            frame = untag(data, auxiliary)
            if frame and frame.vlan == self.vlan:
                return frame


def port_status(text: str) -> tuple:
    """"index:flags[:rate[:octet]]", flags a subset of "DA": "0:DA:48000:0x5a"."""
    fields = text.split(":")
    index = int(fields[0])
    flags = fields[1].upper() if len(fields) > 1 else ""
    rate = int(fields[2]) if len(fields) > 2 else 0
    octet = int(fields[3], 0) if len(fields) > 3 else 0
    return index, PortStatus(octet, rate, "D" in flags, "A" in flags)


def main(arguments=None) -> int:
    parser = argparse.ArgumentParser(description="The far unit of the AES signalling tunnel.")
    commands = parser.add_subparsers(dest="command", required=True)
    send = commands.add_parser("send", help="send packets every --interval seconds")
    receive = commands.add_parser("receive", help="print received packets decoded, one per line")
    for command in (send, receive):
        command.add_argument("interface")
        command.add_argument("--vlan", type=int, default=12)
        command.add_argument("--count", type=int, default=0, help="how many (0: until interrupted)")
    send.add_argument("--interval", type=float, default=0.05)
    send.add_argument("--sequence", type=int, default=0, help="of the first packet")
    send.add_argument("--gap", type=int, default=0, help="skip this many sequence numbers after the first")
    send.add_argument("--clock-source", type=int, default=CLOCK_SNAKE)
    send.add_argument("--sync-port", type=int, default=-1)
    send.add_argument("--sample-rate", type=int, default=48000)
    send.add_argument("--flags", default="", help="a subset of HDASF: hunting, sync data, audio, synchronised, forced")
    send.add_argument("--port", action="append", default=[], type=port_status, help="index:flags[:rate[:octet]]")
    send.add_argument("--enable", default="", help="ports whose enable request is set, e.g. 0,3")
    send.add_argument("--length", type=int, help="length field to send instead of 128")
    send.add_argument("--payload-length", type=int, default=PACKET_LENGTH, help="bytes of payload actually sent")
    receive.add_argument("--timeout", type=float, default=0, help="give up after this many quiet seconds")
    options = parser.parse_args(arguments)

    with Partner(options.interface, options.vlan) as partner:
        if options.command == "receive":
            print(f"aes_partner: listening on {options.interface}, VLAN {options.vlan}", file=sys.stderr, flush=True)
            received = 0
            while not options.count or received < options.count:
                frame = partner.receive(options.timeout or 3600)
                if frame is None:
                    return 1 if options.timeout else 0
                print(frame.describe(), flush=True)
                received += 1
            return 0

        flags = options.flags.upper()
        packet = Packet(sequence=options.sequence, hunting="H" in flags, sync_data_good="D" in flags,
                        sync_audio_good="A" in flags, synchronised="S" in flags,
                        clock_forced_internal="F" in flags, sync_port=options.sync_port,
                        clock_source=options.clock_source, sample_rate=options.sample_rate)
        for index, status in options.port:
            packet.ports[index] = status
        for index in filter(None, options.enable.split(",")):
            packet.enable[int(index)] = True
        sent = 0
        while not options.count or sent < options.count:
            partner.send(packet, length=options.length, payload_length=options.payload_length)
            sent += 1
            packet.sequence = (packet.sequence + 1 + (options.gap if sent == 1 else 0)) & 0xFFFFFFFF
            time.sleep(options.interval)
        print(f"sent {sent}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
