"""The configuration web server as a process, spoken to by curl."""

import hashlib
import html.parser
import json
import os
import pwd
import re
import signal
import socket
import subprocess
import threading
import time
import unittest

from unit import Unit
from webserver import WebServer, curl, install_updater_stand_in, page_text, updater_call

BUILD = os.environ["ZENTAR_BUILD"]
SOURCE = os.environ["ZENTAR_SOURCE"]


def error_page(message):
    return ("<!DOCTYPE html>\r\n<html>\r\n<head>\r\n</head>\r\n<body>\r\n<b>ERROR: </b>" + message +
            "\r</body>\r\n</html>\r\n\r\n")


class ServerTest(unittest.TestCase):
    def setUp(self):
        self.unit = Unit(BUILD, SOURCE)
        self.server = WebServer(self.unit)

    def tearDown(self):
        self.server.close()
        self.unit.close()

    def assertAnswer(self, response, status_line, body=None):
        self.assertEqual(status_line, response.status_line)
        self.assertEqual(["Content-Length: %d" % len(response.body), "Content-Type: text/html"], response.headers)
        if body is not None:
            self.assertEqual(body, response.body)


class DynamicUris(ServerTest):
    def test_update_page_and_static_files(self):
        self.server.start()
        htdocs = self.server.document_root
        self.assertAnswer(self.server.get("/update"), "HTTP/1.1 200 OK", page_text(os.path.join(htdocs, "update.html")))
        # Any other path is a file of the document root.
        template = self.server.get("/ZENTARConfig.html")
        self.assertEqual(200, template.status)
        with open(os.path.join(htdocs, "ZENTARConfig.html"), "rb") as file:
            self.assertEqual(file.read(), template.body)
        self.assertEqual(404, self.server.get("/nothing-here.html").status)

    def test_the_update_page_is_read_once(self):
        self.server.start()
        first = self.server.get("/update").body
        with open(os.path.join(self.server.document_root, "update.html"), "w") as file:
            file.write("changed\n")
        self.assertEqual(first, self.server.get("/update").body)

    def test_log(self):
        log = os.path.join(self.unit.root, "var/log/messages")
        head = b"<http><head><title>ZENTAR</title></head><body><pre><h1>Log</h1>"
        tail = b"</pre></body></http>"
        self.server.start()
        # The log is shown as text: markup in it (a refused upload's file name) is escaped.
        cases = [
            ("with lines", b"first line\nzentar: <b>second</b> & \"third\"\n\x00binary\n",
             b"first line\nzentar: &lt;b&gt;second&lt;/b&gt; &amp; &quot;third&quot;\n\x00binary\n"),
            ("a file name with a script", b'refused the file name "<script>alert(1)</script>"\n',
             b"refused the file name &quot;&lt;script&gt;alert(1)&lt;/script&gt;&quot;\n"),
            ("longer than one read", b"0123456789<>\n" * 20000, b"0123456789&lt;&gt;\n" * 20000),
            ("empty", b"", b""),
        ]
        for what, content, shown in cases:
            with self.subTest(what):
                with open(log, "wb") as file:
                    file.write(content)
                self.assertAnswer(self.server.get("/log"), "HTTP/1.1 200 Okay", head + shown + tail)
        # A FIFO in the log's place neither holds the server nor ends it.
        os.remove(log)
        os.mkfifo(log)
        self.assertAnswer(self.server.get("/log"), "HTTP/1.1 200 Okay", head + tail)
        os.remove(log)
        missing = self.server.get("/log")
        self.assertAnswer(missing, "HTTP/1.1 503 Service Unavailable",
                          b"<http><head><title>Error</title></head><body><pre>"
                          b"open failed. No such file or directory</pre></body></http>")

    def test_a_log_cut_short_while_it_is_served(self):
        log = os.path.join(self.unit.root, "var/log/messages")
        self.server.start()
        stop = threading.Event()

        def cut_and_grow():
            with open(log, "wb") as file:
                while not stop.is_set():
                    file.truncate(8 << 20)
                    file.truncate(0)

        writer = threading.Thread(target=cut_and_grow)
        writer.start()
        try:
            for _ in range(40):
                self.assertEqual(200, self.server.get("/log").status)
        finally:
            stop.set()
            writer.join()
        self.assertIsNone(self.server.process.poll(), "the server runs on")

    def test_a_request_that_fails_is_answered_500_and_the_server_goes_on(self):
        if "asan" in os.path.basename(os.path.normpath(BUILD)):
            self.skipTest("AddressSanitizer needs more address space than the limit leaves")
        log = os.path.join(self.unit.root, "var/log/messages")
        with open(log, "wb") as file:
            file.truncate(4 << 30)
        self.server.start()
        # Room for what the server holds now and a little more, not for a 4 GiB log.
        with open(f"/proc/{self.server.process.pid}/status") as status:
            size = int(re.search(r"VmSize:\s+(\d+) kB", status.read()).group(1)) * 1024
        subprocess.run(["prlimit", f"--pid={self.server.process.pid}", f"--as={size + (256 << 20)}"], check=True)
        response = self.server.get("/log")
        self.assertEqual("HTTP/1.1 500 Internal Error", response.status_line)
        os.remove(log)
        self.assertEqual(200, self.server.get("/update").status)
        self.assertEqual(0, self.server.stop())
        self.assertIn("WebServerRequestHandler::handleRequest /log failed: ", self.server.stderr)

    def test_index_without_a_daemon(self):
        self.server.start()
        for what, data in [("get", None), ("post", b"clockSource=2")]:
            with self.subTest(what):
                response = curl(self.server.url("/"), data=data)
                self.assertAnswer(response, "HTTP/1.1 400 Bad request", error_page("Cannot Connect to Client").encode())

    def test_status_json_with_and_without_the_daemon(self):
        self.server.start()
        down = curl(self.server.url("/status.json"))
        self.assertEqual("HTTP/1.1 503 Service Unavailable", down.status_line)
        self.assertEqual("application/json", down.header("Content-Type"))
        self.assertEqual("no-store", down.header("Cache-Control"))
        self.assertEqual({"error": "The unit does not answer"}, json.loads(down.body))

        self.unit.unitsim("ports", "defaults")
        self.unit.unitsim("aes50", "all", "audio", "up")
        self.unit.unitsim("aes50", "2", "audio", "down")
        self.unit.start()
        self.assertTrue(self.unit.wait_for_log("ZentarOscServerThread::run"), self.unit.log()[-3000:])
        deadline = time.monotonic() + 20
        while True:
            response = curl(self.server.url("/status.json"))
            status = json.loads(response.body) if response.status == 200 else None
            if status and status["panel"][1].endswith("SI-96-S"):
                break
            self.assertLess(time.monotonic(), deadline, f"no status: {response.status_line} {response.body!r}")
            time.sleep(0.05)
        self.assertEqual("application/json", response.header("Content-Type"))
        self.assertEqual([(n, True, n != 2) for n in range(1, 9)],
                         [(p["port"], p["data"], p["audio"]) for p in status["ports"]])
        self.assertEqual({"state": "noSync", "source": "optical", "fibre": "single"}, status["snake"])
        self.assertEqual({"source": "internal", "syncPort": None}, status["clock"])
        self.assertEqual(96000, status["sampleRate"])
        self.assertEqual(2, len(status["panel"]))
        self.assertEqual(0, self.unit.stop())
        # Once the unit stops answering, the page's source says so again.
        self.assertEqual(503, curl(self.server.url("/status.json")).status)

    def test_a_page_that_cannot_be_built_answers_500_with_the_reason(self):
        self.server.start()
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as taken:
            taken.bind(("0.0.0.0", 10001))
            response = self.server.get("/")
        self.assertEqual("HTTP/1.1 500 Internal Error", response.status_line)
        self.assertIn(b"10001", response.body)
        self.assertEqual(400, self.server.get("/").status)

    def test_posted_bodies_of_4096_bytes_or_more_are_refused(self):
        self.server.start()
        for size in (4096, 5000, 200000):
            with self.subTest(size=size):
                response = self.server.post("/", "clockSource=2&x=" + "a" * (size - 16))
                self.assertAnswer(response, "HTTP/1.1 400 Bad request", error_page("Posted data too large").encode())
        # One byte less is a form like any other (here without a unit to apply it to).
        response = self.server.post("/", "clockSource=2&x=" + "a" * (4095 - 16))
        self.assertIn(b"Cannot Connect to Client", response.body)


class Upload(ServerTest):
    def setUp(self):
        super().setUp()
        self.record = install_updater_stand_in(self.unit)
        self.tmp = os.path.join(self.unit.root, "tmp")
        self.firmware = os.path.join(self.unit.root, "fw-source.tar")
        with open(self.firmware, "wb") as file:
            file.write(b"ustar archive \x00\x01\x02 bytes")
        self.empty = os.path.join(self.unit.root, "empty")
        open(self.empty, "wb").close()

    def upload(self, *parts):
        arguments = []
        for part in parts:
            arguments += ["-F", part]
        return self.server.get("/handle_upload_request", *arguments)

    def test_uploads_without_a_usable_file_answer_the_failure_page(self):
        self.server.start()
        failure = page_text(os.path.join(self.server.document_root, "uploadFailure.html"))
        cases = [
            ("no file", ["-F", "submit=Upload"]),
            ("an empty file", ["-F", f"file=@{self.empty};filename=fw.tar"]),
            ("a name that is no name", ["-F", f"file=@{self.firmware};filename=.."]),
            ("a name that is a directory", ["-F", f"file=@{self.firmware};filename=dir/"]),
            ("not multipart", ["--data-raw", "file=fw.tar"]),
            ("a get", []),
        ]
        for what, arguments in cases:
            with self.subTest(what):
                response = self.server.get("/handle_upload_request", *arguments)
                self.assertAnswer(response, "HTTP/1.1 200 OK", failure)
        self.assertEqual([], os.listdir(self.tmp))
        self.assertIsNone(updater_call(self.record))
        self.assertIsNone(self.server.process.poll())
        self.assertEqual(200, self.server.get("/update").status)

    def test_an_upload_is_stored_answered_and_handed_to_the_updater(self):
        success = os.path.join(self.server.document_root, "uploadSuccess.html")
        with open(success, "w") as file:
            file.write("<p>Stored $(fileName).</p>\n<p>Not this one: $(fileName)</p>\n")
        cases = [
            ("a plain name", [f"file=@{self.firmware};filename=fw.tar"], ["fw.tar"]),
            ("a path is a name", [f"file=@{self.firmware};filename=../../etc/passwd"], ["passwd"]),
            ("two files, the first installed",
             [f"first=@{self.firmware};filename=one.tar", f"second=@{self.firmware};filename=two.tar"],
             ["one.tar", "two.tar"]),
        ]
        for what, parts, names in cases:
            with self.subTest(what):
                for name in os.listdir(self.tmp):
                    os.remove(os.path.join(self.tmp, name))
                if os.path.exists(self.record):
                    os.remove(self.record)
                self.server.start()
                pid = self.server.process.pid

                response = self.upload(*parts)

                stored = os.path.join(self.tmp, names[0])
                self.assertAnswer(response, "HTTP/1.1 200 OK",
                                  f"<p>Stored {stored}.</p>\r\n<p>Not this one: $(fileName)</p>\r\n\r\n".encode())
                self.assertEqual(0, self.server.wait())
                self.assertEqual(sorted(names), sorted(os.listdir(self.tmp)))
                for name in names:
                    with open(os.path.join(self.tmp, name), "rb") as file, open(self.firmware, "rb") as source:
                        self.assertEqual(source.read(), file.read())
                self.assertEqual((pid, ["--log=debug", "--verbose=2", "--hardwareXmlPath=/opt/kelvo/nvsetup/etc/xml",
                                        "--hardwareXmlFilename=zentar.xml", "--hardwareXsdFilename=zentar.xsd",
                                        "--updatePath", stored]),
                                 updater_call(self.record))
        self.assertFalse(os.path.exists(os.path.join(self.unit.root, "etc/passwd")))

    def test_a_windows_path_is_a_name(self):
        self.server.start()
        body = (b'--B\r\nContent-Disposition: form-data; name="file"; filename="C:\\Users\\me\\fw.tar"\r\n\r\n'
                b"firmware\r\n--B--\r\n")
        response = self.server.post("/handle_upload_request", body, "-H",
                                    "Content-Type: multipart/form-data; boundary=B")
        self.assertEqual("HTTP/1.1 200 OK", response.status_line)
        self.assertEqual(0, self.server.wait())
        self.assertEqual(["fw.tar"], os.listdir(self.tmp))
        self.assertEqual(os.path.join(self.tmp, "fw.tar"), updater_call(self.record)[1][-1])

    def test_a_missing_updater_leaves_the_server_running(self):
        os.remove(os.path.join(self.unit.root, "usr/bin/updater"))
        self.server.start()
        signals_before = signal_state(self.server.process.pid)
        response = self.upload(f"file=@{self.firmware};filename=fw.tar")
        self.assertEqual("HTTP/1.1 200 OK", response.status_line)
        self.assertEqual(200, self.server.get("/update").status)
        # Ignored and blocked signals are the server's again (a client that goes away while
        # it writes must not end it with SIGPIPE).
        self.assertEqual(signals_before, signal_state(self.server.process.pid))
        self.assertEqual(0, self.server.stop())
        self.assertIn("WebServerRequestHandler::startUpdater cannot run", self.server.stderr)


class PasswordsAndAuthentication(ServerTest):
    def test_the_password_editor_and_the_digest_check(self):
        passwords = os.path.join(self.unit.root, "htpasswd")
        added = self.server.run("-A", passwords, "zentar", "bob", "secret")
        self.assertEqual(0, added.returncode, added.stderr)
        with open(passwords) as file:
            self.assertEqual("bob:zentar:dcf07a4ed459118bf4b39e36a6572ad6\n", file.read())

        self.server.start("-document_root", self.server.document_root, "-listening_port", "0",
                          "-global_auth_file", passwords, "-auth_domain", "zentar")
        cases = [
            ("no credentials", [], 401),
            ("the right password", ["--digest", "-u", "bob:secret"], 200),
            ("a wrong password", ["--digest", "-u", "bob:wrong"], 401),
            ("an unknown user", ["--digest", "-u", "eve:secret"], 401),
        ]
        for path in ("/update", "/ZENTARConfig.html", "/log"):
            for what, arguments, status in cases:
                with self.subTest(path=path, case=what):
                    self.assertEqual(status, self.server.get(path, *arguments).status)

        removed = self.server.run("-A", passwords, "zentar", "bob", "")
        self.assertEqual(0, removed.returncode, removed.stderr)
        self.assertEqual("", open(passwords).read())
        self.assertEqual(401, self.server.get("/update", "--digest", "-u", "bob:secret").status)

    def test_the_editor_needs_exactly_four_words(self):
        for words in (["-A", "file", "realm", "user"], ["-A", "file", "realm", "user", "pw", "more"]):
            with self.subTest(words=words):
                result = self.server.run(*words)
                self.assertEqual(1, result.returncode)
                self.assertIn("Usage:\n", result.stderr)

    def test_an_unwritable_password_file_fails(self):
        result = self.server.run("-A", os.path.join(self.unit.root, "missing/htpasswd"), "zentar", "bob", "pw")
        self.assertEqual(1, result.returncode)

    def test_without_a_password_file_everything_is_allowed(self):
        self.server.start()
        self.assertEqual(200, self.server.get("/update").status)

    def test_a_password_file_that_cannot_be_read_refuses_every_request(self):
        self.server.start("-document_root", self.server.document_root, "-listening_port", "0",
                          "-global_auth_file", os.path.join(self.unit.root, "missing"))
        self.assertEqual(401, self.server.get("/update").status)
        # The static files too, though they do not wait for the handler otherwise.
        self.assertEqual(401, self.server.get("/update.html").status)
        self.assertIn("Failed to set option [global_auth_file] to [", self.server.stderr)


class RequestsLeftToCivetweb(ServerTest):
    """What the web server does not serve itself goes to civetweb with its body."""

    def test_a_post_to_a_cgi_script_reaches_it_whole(self):
        script = os.path.join(self.server.document_root, "echo.cgi")
        with open(script, "w") as file:
            file.write('#!/bin/sh\nprintf "Content-Type: text/plain\\r\\n\\r\\n%s " "$REQUEST_METHOD"\nmd5sum\n')
        os.chmod(script, 0o755)
        self.server.start()
        body = bytes((i * 7 + i // 251) % 256 for i in range(300000))
        response = self.server.post("/echo.cgi", body)
        self.assertEqual(200, response.status)
        self.assertEqual(f"POST {hashlib.md5(body).hexdigest()}  -", response.text.strip())

    def test_an_authenticated_put_writes_the_whole_body(self):
        passwords = os.path.join(self.unit.root, "dav-passwords")
        self.assertEqual(0, self.server.run("-A", passwords, "zentar", "bob", "secret").returncode)
        self.server.start("-document_root", self.server.document_root, "-listening_port", "0",
                          "-dav_auth_file", passwords, "-auth_domain", "zentar")
        source = os.path.join(self.unit.root, "page-source.html")
        body = b"<p>a page put on the unit</p>\n" * 10000
        with open(source, "wb") as file:
            file.write(body)
        # civetweb 1.15 sends no final answer after its own "100 Continue": the client is told
        # not to wait for one.
        response = self.server.get("/put.html", "--digest", "-u", "bob:secret", "-H", "Expect:", "-T", source)
        self.assertIn(response.status, (200, 201))
        with open(os.path.join(self.server.document_root, "put.html"), "rb") as file:
            self.assertEqual(body, file.read())
        self.assertEqual(401, self.server.get("/other.html", "-T", source).status)


class Connections(ServerTest):
    def test_idle_and_slow_connections_leave_room_for_a_page_load(self):
        self.server.start()
        held = []
        try:
            for i in range(20):
                held.append(socket.create_connection(("127.0.0.1", self.server.port)))
            for i in range(5):
                slow = socket.create_connection(("127.0.0.1", self.server.port))
                slow.sendall(b"GET /update HTTP/1.1\r\nHost: unit\r\n")
                held.append(slow)
            # A deadline well before the held connections time out.
            response = curl(self.server.url("/update"), timeout=8)
            self.assertEqual(200, response.status)
            self.assertEqual(200, curl(self.server.url("/ZENTARConfig.html"), timeout=8).status)
        finally:
            for connection in held:
                connection.close()


class Privileges(ServerTest):
    def test_privileges_are_dropped_after_every_option(self):
        with open("/proc/self/uid_map") as mapping:
            if os.geteuid() != 0 or mapping.read().split()[:3] != ["0", "0", "4294967295"]:
                self.skipTest("needs root, to bind port 80 and become another user")
        nobody = pwd.getpwnam("nobody")
        self.server.start("-document_root", self.server.document_root, "-listening_port", "80",
                          "-run_as_user", "nobody", "-auth_domain", "zentar", "-extra_mime_types", ".zen=text/plain")
        self.assertNotIn("Failed to set option", self.server.stderr)
        self.assertEqual(80, self.server.port)
        self.assertEqual(200, self.server.get("/update").status)
        with open(f"/proc/{self.server.process.pid}/status") as status:
            uids = re.search(r"^Uid:\s+(.*)$", status.read(), re.MULTILINE).group(1).split()
        self.assertEqual([str(nobody.pw_uid)] * 4, uids)
        self.assertEqual(0, self.server.stop())

    def test_an_unknown_user_is_reported_and_the_server_goes_on(self):
        self.server.start("-document_root", self.server.document_root, "-listening_port", "0",
                          "-run_as_user", "no-such-user-here", "-auth_domain", "zentar")
        self.assertIn("Failed to set option [run_as_user] to [no-such-user-here]: ", self.server.stderr)
        self.assertEqual(200, self.server.get("/update").status)


class CommandLine(ServerTest):
    def test_usage(self):
        for words in (["-h"], ["--help"], ["-listening_port"], ["-document_root", "/", "listening_port", "1"]):
            with self.subTest(words=words):
                result = self.server.run(*words)
                self.assertEqual(1, result.returncode)
                self.assertIn("Usage:\n  mongoose -A <htpasswd_file> <realm> <user> <passwd>\n"
                              "  mongoose [config_file]\n  mongoose [-option value ...]\n\nOPTIONS:\n", result.stderr)
                self.assertIn("  -document_root .\n", result.stderr)
                self.assertIn("  -listening_port 8080\n", result.stderr)
                self.assertIn("  -global_auth_file <empty>\n", result.stderr)
                self.assertRegex(result.stderr.splitlines()[0], r"5\.6")

    def test_a_configuration_file(self):
        port = free_port()
        config = os.path.join(self.unit.root, "web.conf")
        with open(config, "w") as file:
            file.write(f"# the unit's web server\n\n  listening_port {port} # a comment\n"
                       f"document_root var/www/htdocs\nnonsense\n")
        self.server.start(config)
        self.assertEqual(port, self.server.port)
        self.assertEqual(os.path.realpath(self.server.document_root), self.server.root)
        self.assertIn(f"Loading config file {config}\n", self.server.stderr)
        self.assertIn(f"{config}: line 5 is invalid, ignoring it:\n nonsense\n", self.server.stdout)
        self.assertEqual(200, self.server.get("/update").status)

    def test_a_missing_configuration_file_ends_the_program(self):
        config = os.path.join(self.unit.root, "missing.conf")
        result = self.server.run(config)
        self.assertEqual(1, result.returncode)
        self.assertEqual(f"Cannot open config file {config}: No such file or directory\n", result.stderr)

    def test_bad_paths_are_reported_and_the_start_goes_on(self):
        self.server.start("-document_root", "/no/such/root", "-listening_port", "0",
                          "-cgi_interpreter", "/no/such/interpreter", "-ssl_certificate", self.unit.root)
        bin_directory = os.path.realpath(os.path.join(BUILD, "bin"))
        stderr = self.server.stderr
        self.assertIn(f"Setting document_root to [{bin_directory}]\n", stderr)
        self.assertEqual(bin_directory, self.server.root)
        self.assertIn("Invalid path for cgi_interpreter: [/no/such/interpreter]: (No such file or directory). "
                      "Make sure that path is either absolute, or it is relative to mongoose executable.\n", stderr)
        self.assertIn(f"Invalid path for ssl_certificate: [{self.unit.root}]: (Is a directory).", stderr)

    def test_a_taken_port_falls_back_to_8080(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            self.server.start("-document_root", self.server.document_root, "-listening_port", str(port))
        self.assertIn(f"Failed to set option [listening_port] to [{port}]: ", self.server.stderr)
        self.assertIn("Setting listening_port to [8080]\n", self.server.stderr)
        self.assertEqual(8080, self.server.port)

    def test_a_signal_ends_the_poll_loop(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig):
                self.server.start()
                self.assertEqual(0, self.server.stop(sig))
                self.assertTrue(self.server.stdout.endswith(f"Exiting on signal {int(sig)} ... done.\n"),
                                self.server.stdout)


def signal_state(pid):
    """The signals a process ignores and those its main thread (the one that polls) blocks."""
    with open(f"/proc/{pid}/status") as status:
        return re.findall(r"^(SigIgn|SigBlk):\s*(\S+)", status.read(), re.MULTILINE)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class FormFields(html.parser.HTMLParser):
    """The form controls of a page: name, type, value and whether checked or disabled."""

    def __init__(self):
        super().__init__()
        self.inputs = []
        self.forms = []
        self.links = []
        self._disabled = 0

    def handle_starttag(self, tag, attributes):
        attributes = dict(attributes)
        if tag == "form":
            self.forms.append(attributes)
        for name in ("href", "src", "action"):
            if name in attributes:
                self.links.append(attributes[name])
        if tag == "fieldset" and "disabled" in attributes:
            self._disabled += 1
        if tag == "input":
            attributes["disabled"] = "disabled" in attributes or self._disabled > 0
            self.inputs.append(attributes)

    def handle_endtag(self, tag):
        if tag == "fieldset" and self._disabled:
            self._disabled -= 1


def form_fields(text):
    parser = FormFields()
    parser.feed(text)
    return parser


class WithTheDaemon(ServerTest):
    """The web server in front of the daemon running in test mode."""

    def setUp(self):
        super().setUp()
        self.unit.unitsim("ports", "defaults")
        self.unit.start()
        self.unit.wait_for_panel(lambda rows: rows[0].startswith("192.168.0.1"))
        self.server.start()

    def tearDown(self):
        self.server.close()
        self.unit.stop()
        super().tearDown()

    def checked(self, response):
        fields = form_fields(response.text)
        return {(field["name"], field["value"]) for field in fields.inputs if "checked" in field}

    def test_a_get_shows_the_daemons_configuration(self):
        response = self.server.get("/")
        self.assertEqual("HTTP/1.1 200 OK", response.status_line)
        self.assertIn("Current configuration", response.text)
        self.assertIn('value="192.168.0.1"', response.text)
        xml = self.unit.read("zentar.xml")
        clock = {"internal": "1", "snake": "2", "aes50": "3"}[re.search(r'clocksource="(\w+)"', xml).group(1)]
        rate = re.search(r'samplerate="(\d+)"', xml).group(1)
        checked = self.checked(response)
        self.assertIn(("clockSource", clock), checked)
        self.assertIn(("sampleRate", rate), checked)
        self.assertEqual(3, len([name for name, _ in checked if name in ("clockSource", "sampleRate", "snakeSource")]))

    def test_the_page_posts_every_field_the_index_page_reads(self):
        text = self.server.get("/").text
        fields = form_fields(text)
        self.assertEqual([{"method": "post", "action": "/"}], fields.forms)
        posted = {field["name"] for field in fields.inputs if not field["disabled"]}
        self.assertEqual({"ipAddress", "network", "clockSource", "sampleRate", "snakeSource", "autoHunt"} |
                         {f"aes50port{n}" for n in range(8)}, posted)
        ports = [(field["name"], field["value"]) for field in fields.inputs if field.get("type") == "checkbox"]
        self.assertEqual([(f"aes50port{n}", str(n)) for n in range(8)], ports)
        self.assertNotIn("$(", text)
        # Everything the page refers to is on the unit itself.
        self.assertTrue(all(link.startswith("/") for link in fields.links), fields.links)

    def test_a_post_changes_the_daemons_configuration(self):
        response = self.server.post("/", "clockSource=2&sampleRate=48000&snakeSource=1&ipAddress=192.168.0.1"
                                         "&network=24&aes50port0=0&aes50port3=3&autoHunt=1")
        self.assertEqual("HTTP/1.1 200 OK", response.status_line)
        self.assertIn("Successfully Configured", response.text)
        self.assertIn(("clockSource", "2"), self.checked(response))
        self.assertIn(("sampleRate", "48000"), self.checked(response))
        self.assertIn(("aes50port3", "3"), self.checked(response))
        xml = self.unit.read("zentar.xml")
        self.assertIn('clocksource="snake"', xml)
        self.assertIn('samplerate="48000"', xml)
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("NS-48-S"))

    def test_bad_forms_get_clear_answers(self):
        before = self.unit.read("zentar.xml")
        cases = [
            ("unknown fields only", "colour=blue&size=9", "HTTP/1.1 400 Bad request", "Could not parse posted data"),
            ("percent and plus signs", "clockSource=%32&sampleRate=4+8000&ipAddress=192%2E168%2E0%2E1",
             "HTTP/1.1 200 OK", "Successfully Configured"),
        ]
        for what, body, status_line, message in cases:
            with self.subTest(what):
                response = self.server.post("/", body)
                self.assertEqual(status_line, response.status_line)
                self.assertIn(message, response.text)
                self.assertIn("<form", response.text)
        # The daemon refuses a clock source of 0 and the address is not one: nothing changes.
        self.assertEqual(before, self.unit.read("zentar.xml"))

    def test_each_view_finds_the_daemon_anew(self):
        self.assertIn(("sampleRate", "96000"), self.checked(self.server.get("/")))
        # The status the page polls is asked for from the same port, between views.
        self.assertEqual(200, self.server.get("/status.json").status)
        self.assertIn(("sampleRate", "96000"), self.checked(self.server.get("/")))
        # Stopped: the view says so.
        self.assertEqual(0, self.unit.stop())
        stopped = self.server.get("/")
        self.assertAnswer(stopped, "HTTP/1.1 400 Bad request", error_page("Cannot Connect to Client").encode())
        # Restarted with another configuration: the next view shows it.
        xml = self.unit.read("zentar.xml")
        self.unit.write("zentar.xml", re.sub(r'samplerate="\d+"', 'samplerate="48000"', xml))
        self.unit.start()
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("-48-S"))
        response = self.server.get("/")
        self.assertEqual("HTTP/1.1 200 OK", response.status_line)
        self.assertIn(("sampleRate", "48000"), self.checked(response))
        # Restarted while the server was not looking: the view after it still finds it.
        self.assertEqual(0, self.unit.stop())
        self.unit.start()
        self.unit.wait_for_panel(lambda rows: rows[1].endswith("-48-S"))
        self.assertIn(("sampleRate", "48000"), self.checked(self.server.get("/")))

    def test_an_edited_template_shows_in_the_next_view(self):
        template = os.path.join(self.server.document_root, "ZENTARConfig.html")
        self.assertIn("Current configuration", self.server.get("/").text)
        for text in ["edited: $(sampleRate96k) $(unknown)\n", "edited again, as long: $(ipAddress)\n"]:
            with self.subTest(text):
                with open(template, "w") as file:
                    file.write(text)
                response = self.server.get("/")
                self.assertEqual("HTTP/1.1 200 OK", response.status_line)
                expected = text.replace("$(sampleRate96k)", 'checked="checked"').replace("$(ipAddress)", "192.168.0.1")
                self.assertEqual(expected.replace("\n", "\r\n") + "\r\n\n", response.text)
        os.remove(template)
        self.assertEqual("\n", self.server.get("/").text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
