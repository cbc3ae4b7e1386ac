"""The daemon's OSC control as a process under a unit root: discovery, the start-up announcement,
every address of the control server with good and bad arguments, and what a set changes."""

import os
import re
import select
import shlex
import socket
import subprocess
import sys
import time
import unittest

try:
    import liblo
except ImportError:
    # python3-liblo is installed for the system interpreter; this may be another 3.x.
    sys.path.append("/usr/lib/python3/dist-packages")
    import liblo

from unit import Unit

BUILD = os.environ["ZENTAR_BUILD"]
SOURCE = os.environ["ZENTAR_SOURCE"]

CONTROL_PORT = 10000
ANNOUNCE_PORT = 10001
GROUP, DISCOVERY_PORT = "239.0.0.0", 12345
DEVICE_TYPE = "ROD50Ivuvuved"
OSC_VERSION = "0.1.0+release-1-5-1-zentar.sha.4d5e0e3.build4"
I_AM_HERE = [DEVICE_TYPE, "zentar", "192.168.0.1", CONTROL_PORT, OSC_VERSION]

AUDIO = "ZentarAudioConfigurationOscHandlers::setAudioConfiguration "
ETHERNET = "CpuInterfaceOscHandlers::ethernetInterfaceSet "
WEB = "CpuInterfaceOscHandlers::ethernetInterfaceInformationWebinterfaceSet "
MASK_INVALID = ETHERNET + "NetMask size invalid \n"


class OscClient:
    """A liblo server that sends from its own port and keeps what comes back to it."""

    def __init__(self, port=None):
        self.server = liblo.Server(port) if port else liblo.Server()
        self.received = []
        self.server.add_method(None, None, self._keep)

    def _keep(self, path, arguments, types, source):
        self.received.append((path, types, list(arguments), source.port))

    def send(self, path, *arguments, host="127.0.0.1", port=CONTROL_PORT):
        self.server.send((host, port), path, *arguments)

    def wait_for(self, path, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            for index, message in enumerate(self.received):
                if message[0] == path:
                    return self.received.pop(index)
            if time.monotonic() >= deadline:
                return None
            self.server.recv(50)

    def request(self, path, *arguments, timeout=10):
        self.send(path, *arguments)
        return self.wait_for("/reply" + path, timeout)

    def close(self):
        self.server.free()


class OscTest(unittest.TestCase):
    def setUp(self):
        self.unit = None
        self.client = None
        self.fresh_unit()

    def tearDown(self):
        self.close()

    def close(self):
        if self.client:
            self.client.close()
            self.client = None
        if self.unit:
            self.unit.close()
            self.unit = None

    def fresh_unit(self):
        self.close()
        self.unit = Unit(BUILD, SOURCE)
        self.unit.unitsim("ports", "defaults")

    def start(self):
        self.unit.start()
        self.assertTrue(self.unit.wait_for_log("ZentarOscServerThread::run"), self.unit.log()[-3000:])
        self.client = OscClient()

    def assert_answering(self):
        """The daemon is alive and its control server serves requests. Asked a few times: after a
        flood the request itself may be dropped by a full socket buffer, as UDP may."""
        reply = None
        for _ in range(5):
            self.assertIsNone(self.unit.process.poll(), self.unit.log()[-3000:])
            reply = self.client.request("/info/version/software", timeout=2)
            if reply:
                break
        self.assertIsNotNone(reply, "no reply to /info/version/software")
        self.assertEqual(["1.5.1"], reply[2])

    def stop(self):
        """Stops the daemon and checks that its threads, the OSC server's among them, ended."""
        self.assertEqual(0, self.unit.stop(timeout=20), self.unit.output[-3000:])
        self.assertIn("virtual void ZentarOscServerThread::abort()", self.unit.output)
        self.assertIn("Zentar::run Exiting...", self.unit.output)

    def reboot_requested(self):
        return os.path.exists(os.path.join(self.unit.root, "run", "reboot"))

    def wait_for_file(self, pattern, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if re.search(pattern, self.unit.read("zentar.xml")):
                return True
            time.sleep(0.05)
        return False


class Discovery(OscTest):
    def test_who_is_there_to_the_group_is_answered_on_the_reply_port(self):
        self.start()
        port = 17001
        dump = subprocess.Popen(["oscdump", "-L", str(port)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True)
        try:
            line = None
            deadline = time.monotonic() + 15
            # Sent again until oscdump, which binds its port a moment after it starts, shows the reply.
            while line is None and time.monotonic() < deadline:
                subprocess.run(["oscsend", GROUP, str(DISCOVERY_PORT), "/whoIsThere", "sis", "127.0.0.1", str(port),
                                "0.0.1"], check=True, timeout=10)
                if select.select([dump.stdout], [], [], 0.5)[0]:
                    line = dump.stdout.readline()
            self.assertIsNotNone(line, "oscdump never showed a reply")
        finally:
            dump.terminate()
            dump.wait(timeout=10)
            dump.stdout.close()
        words = shlex.split(line)
        self.assertEqual(["/reply/whoIsThere", "sssis"], words[1:3], line)
        arguments = words[3:]
        self.assertEqual("10000", arguments[3], line)
        self.assertEqual([DEVICE_TYPE, "zentar", "192.168.0.1", "10000", OSC_VERSION], arguments, line)
        self.stop()

    def test_first_datagram_after_start_is_the_announcement(self):
        announcements = OscClient(ANNOUNCE_PORT)
        try:
            self.start()
            deadline = time.monotonic() + 10
            while not announcements.received and time.monotonic() < deadline:
                announcements.server.recv(50)
            self.assertTrue(announcements.received, "nothing came to port 10001")
            self.assertEqual(("/reply/whoIsThere", "sssis", I_AM_HERE, DISCOVERY_PORT), announcements.received[0])
            self.assertEqual(1, len(announcements.received), announcements.received)
        finally:
            announcements.close()
        self.stop()

    def test_who_is_there_without_a_reply_port_is_dropped(self):
        self.start()
        self.client.send("/whoIsThere", "127.0.0.1", host=GROUP, port=DISCOVERY_PORT)
        self.assertTrue(self.unit.wait_for_log(
            "OscScanDevicesServer::whoIsThere expecting a reply address and port in message"))
        self.client.send("/whoIsThere", "127.0.0.1", self.client.server.port, host=GROUP, port=DISCOVERY_PORT)
        reply = self.client.wait_for("/reply/whoIsThere")
        self.assertIsNotNone(reply)
        self.assertEqual(I_AM_HERE, reply[2])
        self.stop()


    def test_without_a_multicast_route_the_daemon_runs_and_joins_later(self):
        subprocess.run(["ip", "route", "del", "224.0.0.0/4", "dev", "lo"], check=True)
        try:
            self.start()
            self.assertTrue(self.unit.wait_for_log("running without discovery"), self.unit.log()[-3000:])
            self.assert_answering()
            self.unit.wait_for_panel(lambda rows: rows[1].endswith("SI-96-S"))
        finally:
            subprocess.run(["ip", "route", "add", "224.0.0.0/4", "dev", "lo"], check=True)
        reply = None
        deadline = time.monotonic() + 30
        while reply is None and time.monotonic() < deadline:
            self.client.send("/whoIsThere", "127.0.0.1", self.client.server.port, host=GROUP, port=DISCOVERY_PORT)
            reply = self.client.wait_for("/reply/whoIsThere", timeout=1)
        self.assertIsNotNone(reply, self.unit.log()[-3000:])
        self.assertEqual(I_AM_HERE, reply[2])
        self.assertIn("ZentarOscServer::retryDiscoveryServer discovery joined the group", self.unit.log())
        self.stop()


class ReadRequests(OscTest):
    def test_each_read_address_is_answered_to_the_sending_port(self):
        self.start()
        cases = [
            ("/info/version/software", (), "s", ["1.5.1"]),
            ("/info/version/software", ("ignored", 3), "s", ["1.5.1"]),
            ("/info/version/osc", (), "s", [OSC_VERSION]),
            ("/info/ethernetInterface", (), "siFsi", ["eth0", 2, False, "192.168.0.1", 24]),
            ("/info/ethernetInterface", (True, 1.5), "siFsi", ["eth0", 2, False, "192.168.0.1", 24]),
            ("/info/audioConfiguration", (), "iiii", [1, 1, 255, 96000]),
            ("/info/audioConfiguration", (2, 2, 3, 48000), "iiii", [1, 1, 255, 96000]),
        ]
        for path, arguments, types, expected in cases:
            with self.subTest(path=path, arguments=arguments):
                reply = self.client.request(path, *arguments)
                self.assertIsNotNone(reply, f"no reply to {path}")
                self.assertEqual(("/reply" + path, types, expected, CONTROL_PORT), reply)
        self.stop()


class StatusRead(OscTest):
    """"/info/status" follows the simulated unit: ports, snake, fibre, clock and the panel's lines."""

    def status(self):
        reply = self.client.request("/info/status", timeout=2)
        self.assertIsNotNone(reply, "no reply to /info/status")
        path, types, values, port = reply
        self.assertEqual(("/reply/info/status", "iiiiiiiiiiss", CONTROL_PORT), (path, types, port))
        names = ["data", "audio", "farData", "farAudio", "snake", "snakeSource", "fibre", "clock", "syncPort", "rate",
                 "line1", "line2"]
        return dict(zip(names, values))

    def wait_for_status(self, predicate, timeout=20):
        deadline = time.monotonic() + timeout
        status = None
        while time.monotonic() < deadline:
            status = self.status()
            if predicate(status):
                return status
            time.sleep(0.05)
        raise AssertionError(f"status never matched; last {status}")

    def assert_panel_matches(self, timeout=20):
        """The status carries the panel's lines; the panel itself is rewritten at most once a second, so
        the two agree once it has caught up."""
        deadline = time.monotonic() + timeout
        while True:
            status = self.status()
            rows = self.unit.panel()
            if rows == [status["line1"], status["line2"]]:
                return status
            if time.monotonic() >= deadline:
                self.fail(f"panel {rows} never matched the status {status}")
            time.sleep(0.05)

    def test_the_status_follows_each_state_the_simulator_sets(self):
        self.start()
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("SI-96-S"))
        status = self.wait_for_status(lambda s: s["line2"].endswith("SI-96-S"))
        self.assertEqual({"data": 0, "audio": 0, "farData": 0, "farAudio": 0, "snake": 0, "snakeSource": 1, "fibre": 1,
                          "clock": 1, "syncPort": 0, "rate": 96000},
                         {k: v for k, v in status.items() if not k.startswith("line")})
        self.assert_panel_matches()
        # The read ignores arguments, as the other reads do.
        self.client.send("/info/status", 1, "x")
        self.assertIsNotNone(self.client.wait_for("/reply/info/status"))
        cases = [
            (("aes50", "all", "audio", "up"), lambda s: (s["data"], s["audio"]) == (0xFF, 0xFF)),
            (("aes50", "3", "audio", "down"), lambda s: (s["data"], s["audio"]) == (0xFF, 0xFB)),
            (("aes50", "5", "data", "down"), lambda s: (s["data"], s["audio"]) == (0xEF, 0xEB)),
            (("partner", "aes50", "all", "audio", "up"), lambda s: (s["farData"], s["farAudio"]) == (0xFF, 0xFF)),
            (("partner", "aes50", "8", "audio", "down"), lambda s: (s["farData"], s["farAudio"]) == (0xFF, 0x7F)),
            (("snake", "good"), lambda s: s["snake"] == 1),
            (("snake", "stable"), lambda s: s["snake"] == 2 and "SI-96-S" in s["line2"] and s["line2"][0] != " "),
            (("fibre", "multi"), lambda s: s["fibre"] == 2 and s["line2"].endswith("SI-96-M")),
            (("snake", "bad"), lambda s: s["snake"] == 0),
        ]
        for words, predicate in cases:
            with self.subTest(unitsim=words):
                self.unit.unitsim(*words)
                self.wait_for_status(predicate)
                self.assert_panel_matches()
        # The reset countdown shows in the status as on the panel.
        self.unit.unitsim("hold", "reset")
        self.wait_for_status(lambda s: re.search(r"\d\d\.{5}$", s["line2"]))
        self.unit.unitsim("release", "reset")
        self.wait_for_status(lambda s: s["line2"].endswith("SI-96-M"))
        self.assertFalse(self.reboot_requested())
        # A clock that follows the AES50 ports names the port it follows, as the panel's clock field does.
        subprocess.run(["oscsend", "127.0.0.1", str(CONTROL_PORT), "/info/audioConfiguration/set", "iiii", "1", "3",
                        "4", "48000"], check=True, timeout=10)
        status = self.wait_for_status(lambda s: s["clock"] == 3 and re.search(r"[SHFN]\d-48-M$", s["line2"]))
        self.assertEqual(48000, status["rate"])
        self.assertEqual(int(re.search(r"(\d)-48-M$", status["line2"]).group(1)), status["syncPort"])
        self.stop()


class AudioSet(OscTest):
    def test_a_set_from_oscsend_changes_the_file_the_display_and_the_reply(self):
        self.start()
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("SI-96-S"))
        cases = [
            (["2", "2", "3", "48000"], 'snakesource="copper" clocksource="snake" samplerate="48000" '
                                       'autohuntportgroup="03"', "NS-48-S", [2, 2, 3, 48000]),
            (["1", "1", "255", "96000"], 'snakesource="optical" clocksource="internal" samplerate="96000" '
                                         'autohuntportgroup="ff"', "SI-96-S", [1, 1, 255, 96000]),
        ]
        for values, attributes, status, reply in cases:
            with self.subTest(values=values):
                subprocess.run(["oscsend", "127.0.0.1", str(CONTROL_PORT), "/info/audioConfiguration/set", "iiii",
                                *values], check=True, timeout=10)
                self.assertTrue(self.wait_for_file(re.escape(attributes)), self.unit.read("zentar.xml"))
                self.unit.wait_for_panel(lambda rows: rows[1].endswith(status))
                self.assertEqual(reply, self.client.request("/info/audioConfiguration")[2])
        self.assertIn("Audio Configuration Changed.", self.unit.log())
        self.assertFalse(self.reboot_requested())
        self.stop()


class RefusedSets(OscTest):
    def test_refused_sets_log_the_reason_and_change_nothing(self):
        self.start()
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("SI-96-S"))
        before = self.unit.read("zentar.xml")
        panel = self.unit.panel()
        long_name = "eth0.123456789012"
        cases = [
            ("/info/audioConfiguration/set", (1, 3, 256, 96000), AUDIO + "Aes50SyncAutoHuntPortGroup invalid\n"),
            ("/info/audioConfiguration/set", (1, 3, -1, 96000), AUDIO + "Aes50SyncAutoHuntPortGroup invalid\n"),
            ("/info/audioConfiguration/set", (1, 3, 255, 44100), AUDIO + "SampleRate invalid\n"),
            ("/info/audioConfiguration/set", (0, 3, 255, 48000), AUDIO + "SnakeSource invalid\n"),
            ("/info/audioConfiguration/set", (1, 4, 255, 48000), AUDIO + "ClockSource invalid\n"),
            ("/info/audioConfiguration/set", (2, 2, 3), AUDIO + "expecting 4 integers in message\n"),
            ("/info/audioConfiguration/set", (2, 2, 3, 48000, 1), AUDIO + "expecting 4 integers in message\n"),
            ("/info/audioConfiguration/set", ("2", "2", "3", "48000"), AUDIO + "expecting 4 integers in message\n"),
            ("/info/ethernetInterface/set", ("eth0", "extra", 2, False, "192.168.0.50", 24),
             ETHERNET + "expecting 2 strings, 2 integers and 1 boolean in message\n"),
            ("/info/ethernetInterface/set", ("eth0", 2, "192.168.0.50", 24),
             ETHERNET + "expecting 2 strings, 2 integers and 1 boolean in message\n"),
            ("/info/ethernetInterface/set", ("eth0", 3, False, "192.168.0.50", 24),
             ETHERNET + "IpAddressAllocation invalid\n"),
            ("/info/ethernetInterface/set", ("eth0", 2, False, "192.168.1", 24), ETHERNET + "Invalid IP string\n"),
            ("/info/ethernetInterface/set", ("eth0", 2, False, "192.168.0.50", 33), MASK_INVALID),
            ("/info/ethernetInterface/set", ("eth0", 2, False, "192.168.0.50", -1), MASK_INVALID),
            ("/info/ethernetInterface/set", (long_name, 2, False, "192.168.0.50", 24),
             ETHERNET + "interface name of 17 bytes is longer than 16 bytes\n"),
            ("/info/ethernetInterface/webinterface/set", ("192.168.0.50", "x", 24),
             WEB + "expecting 1 string, and 1 integer in message\n"),
            ("/info/ethernetInterface/webinterface/set", ("192.168.0.50",),
             WEB + "expecting 1 string, and 1 integer in message\n"),
            ("/info/ethernetInterface/webinterface/set", ("192.168.1", 24), WEB + "Invalid IP string\n"),
        ]
        for path, arguments, message in cases:
            with self.subTest(path=path, arguments=arguments):
                count = self.unit.log().count(message)
                self.client.send(path, *arguments)
                # Served in order: once this is answered, the set before it has been handled.
                self.assert_answering()
                self.assertTrue(self.unit.wait_for_log(message), message)
                self.assertEqual(count + 1, self.unit.log().count(message), message)
                self.assertEqual(before, self.unit.read("zentar.xml"))
                self.assertFalse(self.reboot_requested())
        refusals = self.unit.log().count(ETHERNET + "mask length ")
        self.assertEqual(2, refusals, "each refused mask length says the request was refused")
        self.assertEqual(panel, self.unit.panel())
        self.assertNotIn("Audio Configuration Changed.", self.unit.log())
        self.assertNotIn("Switch Configuration Changed.", self.unit.log())
        self.stop()

    def test_garbage_and_a_flood_leave_the_server_answering(self):
        self.start()
        before = self.unit.read("zentar.xml")
        raw = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            garbage = [b"\x01\x02\x03", b"\0\0\0\0", b"\xff" * 64, b"/inf", b"#bundle\0" + b"\x7f" * 12,
                       b"info/version/software\0\0\0,\0\0\0", bytes((i * 37 + 11) % 128 for i in range(1000))]
            for port in (CONTROL_PORT, DISCOVERY_PORT):
                for datagram in garbage:
                    raw.sendto(datagram, ("127.0.0.1", port))
            for _ in range(20000):
                self.client.send("/info/audioConfiguration/set", 1, 3, 256, 96000)
            self.assert_answering()
        finally:
            raw.close()
        self.assertEqual(before, self.unit.read("zentar.xml"))
        self.assertIn("OscServerUdpBase::HandleOffendingPackets", self.unit.log())
        self.stop()


class Flood(OscTest):
    def flooders(self, datagram, count=2):
        code = ("import socket,sys\n"
                "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                f"d = {datagram!r}\n"
                "while True:\n"
                "    try:\n"
                f"        s.sendto(d, ('127.0.0.1', {CONTROL_PORT}))\n"
                "    except OSError:\n"
                "        pass\n")
        return [subprocess.Popen([sys.executable, "-c", code]) for _ in range(count)]

    def wait_for_backlog(self, timeout=10):
        """Until datagrams wait on the control socket: the flood outpaces the daemon."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            lines = subprocess.run(["ss", "-uanH", "sport", "=", f":{CONTROL_PORT}"], capture_output=True,
                                   text=True).stdout.split()
            if len(lines) > 1 and lines[1].isdigit() and int(lines[1]) > 0:
                return
            time.sleep(0.05)

    def stop_flooders(self, processes):
        for process in processes:
            process.kill()
            process.wait(timeout=10)

    def test_sigterm_stops_the_daemon_while_a_flood_lasts(self):
        self.start()
        # Bundles of a hundred served requests (an XML read and a reply each) cost the daemon far
        # more than the senders: the socket never runs dry while the flood lasts.
        request = b"/info/ethernetInterface\0,\0\0\0"
        bundle = b"#bundle\0" + (1).to_bytes(8, "big") + (len(request).to_bytes(4, "big") + request) * 100
        processes = self.flooders(bundle)
        try:
            self.wait_for_backlog()
            # Stopping while the flood goes on: unit.stop fails when SIGTERM is not obeyed.
            self.assertEqual(0, self.unit.stop(timeout=20), self.unit.output[-3000:])
            self.assertIn("Zentar::run Exiting...", self.unit.output)
        finally:
            self.stop_flooders(processes)

    def test_a_flood_of_bad_datagrams_writes_a_bounded_log(self):
        self.start()
        processes = self.flooders(b"\x01\x02\x03", count=1)
        try:
            self.assertTrue(self.unit.wait_for_log("OscServerUdpBase::HandleOffendingPackets"))
            self.assert_answering()
            # The same flood goes on: what is suppressed is said once the window is over.
            deadline = time.monotonic() + 40
            while "more lines like this one suppressed" not in self.unit.log() and time.monotonic() < deadline:
                time.sleep(0.2)
        finally:
            self.stop_flooders(processes)
        log = self.unit.log()
        # Not assertIn: a failure would print the whole flooded log.
        self.assertTrue("more lines like this one suppressed: OscServerUdpBase::HandleOffendingPackets" in log,
                        log[-2000:])
        shown = log.count("OscServerUdpBase::HandleOffendingPackets OscServerUnicast")
        suppressed = sum(int(n) for n in re.findall(r"SystemLogger::vlog (\d+) more lines like this one suppressed: "
                                                     r"OscServerUdpBase::HandleOffendingPackets", log))
        self.assertGreater(suppressed, shown)
        self.assertLessEqual(shown, 20 * 6, "at most a burst per window")
        self.stop()


class EthernetSet(OscTest):
    def test_a_refused_ethernet_set_changes_nothing_and_the_unit_keeps_running(self):
        self.start()
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("SI-96-S"))
        before = self.read_bytes()
        cases = [
            ("/info/ethernetInterface/set", ("eth9", 2, False, "10.9.9.9", 8), 'interface "eth9" not found'),
            ("/info/ethernetInterface/set", ("eth0", 2, False, "255.255.255.255", 24),
             "address 255.255.255.255 is a broadcast or reserved address"),
            ("/info/ethernetInterface/set", ("eth0", 2, False, "239.1.2.3", 24),
             "address 239.1.2.3 is a multicast address"),
            ("/info/ethernetInterface/set", ("eth0", 2, False, "0.0.0.0", 24),
             "address 0.0.0.0 is not a host address (0.0.0.0/8)"),
            ("/info/ethernetInterface/set", ("eth0", 2, False, "10.0.0.7", 0),
             "network mask length 0 is not 1 to 32"),
            ("/info/ethernetInterface/webinterface/set", ("0.0.0.0", 0), "network mask length 0 is not 1 to 32"),
        ]
        for path, arguments, reason in cases:
            with self.subTest(path=path, arguments=arguments):
                self.client.send(path, *arguments)
                message = ("ZentarConfigurationManager::setEthernetInterfaceConfiguration refused: " + reason +
                           "; nothing changed")
                self.assertTrue(self.unit.wait_for_log(message), self.unit.log()[-3000:])
                self.assert_answering()
                self.assertEqual(before, self.read_bytes())
                self.assertFalse(self.reboot_requested())
        self.assertNotIn("Switch Configuration Changed.", self.unit.log())
        self.assertEqual(["eth0", 2, False, "192.168.0.1", 24], self.client.request("/info/ethernetInterface")[2])
        # The audio manager still runs: the panel follows the ports and the reset button.
        self.unit.unitsim("fibre", "multi")
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("SI-96-M"))
        self.unit.unitsim("hold", "reset")
        self.unit.wait_for_panel(lambda rows: re.search(r"(10|09|08)\.{5}$", rows[1]))
        self.unit.unitsim("release", "reset")
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("SI-96-M"))
        # The next save carries the stored address, not a refused one.
        subprocess.run(["oscsend", "127.0.0.1", str(CONTROL_PORT), "/info/audioConfiguration/set", "iiii", "2", "2",
                        "3", "48000"], check=True, timeout=10)
        self.assertTrue(self.wait_for_file('samplerate="48000"'), self.unit.read("zentar.xml"))
        self.assertIn('ipaddress="c0a80001" rundhcpserver="false" ipallocation="manual" network="24"',
                      self.unit.read("zentar.xml"))
        self.assertFalse(self.reboot_requested())
        self.stop()

    def read_bytes(self):
        with open(os.path.join(self.unit.xml, "zentar.xml"), "rb") as file:
            return file.read()

    def test_an_ethernet_set_saves_the_file_shows_the_address_and_reboots(self):
        cases = [
            ("/info/ethernetInterface/set", ("eth0", 2, True, "192.168.0.77", 16),
             'ipaddress="c0a8004d" rundhcpserver="true" ipallocation="manual" network="16"',
             ["eth0", 2, True, "192.168.0.77", 16], None),
            ("/info/ethernetInterface/webinterface/set", ("192.168.0.99", 40),
             'ipaddress="c0a80063" rundhcpserver="false" ipallocation="manual" network="24"',
             ["eth0", 2, False, "192.168.0.99", 24], MASK_INVALID),
        ]
        for path, arguments, attributes, reply, logged in cases:
            with self.subTest(path=path, arguments=arguments):
                self.fresh_unit()
                self.start()
                self.client.send(path, *arguments)
                self.assertTrue(self.wait_for_file(re.escape(attributes)), self.unit.read("zentar.xml"))
                deadline = time.monotonic() + 20
                while not self.reboot_requested() and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertTrue(self.reboot_requested(), self.unit.log()[-3000:])
                # The panel's once-a-second refresh is not flushed once the audio manager has stopped
                # (the unit reboots), so the display request is read from the log.
                self.assertTrue(self.unit.wait_for_log(f"Lcd::display 1:{reply[3]}\n"), self.unit.log()[-3000:])
                self.assertIn("Switch Configuration Changed.", self.unit.log())
                if logged:
                    self.assertIn(logged, self.unit.log())
                self.assert_answering()
                self.assertEqual(reply, self.client.request("/info/ethernetInterface")[2])
                self.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
