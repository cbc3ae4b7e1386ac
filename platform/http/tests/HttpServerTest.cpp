/*
 * Drives the server in http/HttpServer.h through its mongoose API, using real curl processes
 * against a free loopback port. Each test puts a lambda in _handler and calls start() to build the
 * server over a temporary document root. It then runs a PollThread, so queued requests reach the
 * handler through the static dispatch trampoline. The handler's return value chooses the outcome:
 * 1 answers the request, 0 leaves it to static files, and 2 keeps it open for MG_POLL events.
 * Handler state is read under a mutex or after the poller is reset, because handlers run on the
 * polling thread while assertions run on the test thread.
 */
#include "http/HttpServer.h"
#include "http/mongoose.h"
#include "http/tests/HttpTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp so the spawned program inherits this process's environment.
extern char** environ;

namespace {

using mongoose::mg_connection;
using mongoose::mg_event;

const auto kBound = std::chrono::seconds(20);  // waits that only fail when something is broken

// Waits for a condition another thread brings about; false if it never came.
bool eventually(const std::function<bool()>& condition)
{
    // With kBound at 20 seconds and a 5 ms sleep, the condition is checked a few thousand times at
    // most before the wait gives up.
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    // The condition runs on the waiting thread, so it must take whatever lock guards the state it
    // reads.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A socket listening on a free port of 127.0.0.1, for a port that is taken.
class ListeningSocket {
public:
    // Binding to port 0 lets the kernel choose a free port, and getsockname then reads back which
    // one it chose. Any failing step throws, so no test runs with a socket that holds no port.
    ListeningSocket()
    {
        _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(_fd, 1) != 0 ||
            getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no listening socket");
        _port = ntohs(address.sin_port);
    }
    ~ListeningSocket() { close(_fd); }
    int port() const { return _port; }

private:
    int _fd;
    int _port;
};

// Each test polls with a local PollThread declared after the state its handler uses, so that
// polling stops before that state goes.
class HttpServerTest : public ::testing::Test {
protected:
    using Handler = std::function<int(mg_connection*, mg_event)>;

    // hello.txt lets several tests check that static files are still served. The default handler
    // allows every MG_AUTH and declines every other event, so requests fall through to the files.
    void SetUp() override
    {
        _root.write("hello.txt", "static hello\n");
        _handler = [](mg_connection*, mg_event event) { return event == mongoose::MG_AUTH ? 1 : 0; };
    }
    // The pointer is passed by address; DestroyingTheServerReleasesAWaitingClient shows it is null
    // afterwards. TearDown runs after the test body, so the local PollThreads are already gone.
    void TearDown() override
    {
        mongoose::mg_destroy_server(&_server);
    }

    // Listens on a free port of 127.0.0.1 with the document root; the handler is given the
    // bodies of "/" and "/handle_upload_request", up to the server's limit.
    void start(size_t bodyLimit = HttpServer::DefaultBodyLimit)
    {
        // this becomes conn->server_param, which dispatch casts back to reach _handler.
        _server = new mongoose::mg_server(this, &HttpServerTest::dispatch, bodyLimit);
        // Only these two URIs get a body limit here; in BodiesAreReadOnlyWhereTheHandlerWantsThem
        // an unnamed URI ("/other") sees an empty body.
        for (const char* uri : {"/", "/handle_upload_request"})
            mongoose::mg_set_body_limit(_server, uri, bodyLimit);
        ASSERT_EQ(nullptr, mongoose::mg_set_option(_server, "document_root", _root.path().c_str()));
        // Port 0 asks for any free port, so tests can run side by side.
        const char* error = mongoose::mg_set_option(_server, "listening_port", "127.0.0.1:0");
        ASSERT_EQ(nullptr, error) << error;
        // The value read back is the port actually bound, and url() builds every request from it;
        // "0" there would leave the tests with no reachable address.
        ASSERT_STRNE("127.0.0.1:0", mongoose::mg_get_option(_server, "listening_port"));
    }

    std::string url(const std::string& path) const
    {
        return "http://" + std::string(mongoose::mg_get_option(_server, "listening_port")) + path;
    }
    // "curl -i" of the URL of path, with more curl arguments.
    HttpResponse get(const std::string& path, std::vector<std::string> arguments = {})
    {
        // The arguments are appended after the caller's, so the URL comes last. --include puts the
        // status line and headers into the output that HttpResponse::parse splits.
        arguments.push_back("--include");
        arguments.push_back(url(path));
        const CurlProcess::Result result = CurlProcess(arguments).finish();
        // Because this is an EXPECT rather than an ASSERT, a failed curl run is reported but the
        // caller still gets a parsed, probably empty, response.
        EXPECT_EQ(0, result.exitCode) << path;
        return HttpResponse::parse(result.output);
    }
    int statusOf(const std::string& path, std::vector<std::string> arguments = {})
    {
        // The body is discarded and only the status code is printed. A failed connection prints
        // "000", which atoi turns into 0.
        arguments.insert(arguments.end(), {"--output", "/dev/null", "--write-out", "%{http_code}", url(path)});
        const CurlProcess::Result result = CurlProcess(arguments).finish();
        return std::atoi(result.output.c_str());
    }

    // It is static because the server takes a plain function pointer. Each event reads _handler
    // anew, so a test assigns its handler before start().
    static int dispatch(mg_connection* conn, mg_event event)
    {
        return static_cast<HttpServerTest*>(conn->server_param)->_handler(conn, event);
    }

    // The document root is also where tests write request bodies and password files for curl to
    // read.
    TempDirectory _root;
    Handler _handler;
    mongoose::mg_server* _server = nullptr;
};

TEST_F(HttpServerTest, AnswersWithTheHandlersBytesOrLeavesTheUriToStaticFiles)
{
    // The replies cover a body with NUL and CR LF (the length 11 keeps the embedded NUL), an empty
    // body, a non-200 status text, and a 100003-byte body.
    const std::map<std::string, std::pair<std::string, std::string>> answers = {
        {"/", {"HTTP/1.1 200 OK", "<html>configuration</html>"}},
        {"/log", {"HTTP/1.1 200 Okay", std::string("log\0bytes\r\n", 11)}},
        {"/bad", {"HTTP/1.1 400 Bad request", "rejected"}},
        {"/broken", {"HTTP/1.1 503 Service Unavailable", ""}},
        {"/large", {"HTTP/1.1 200 OK", std::string(100000, 'x') + "end"}},
    };
    // Written on the polling thread; it is read only after poller.reset().
    size_t printed = 0;
    _handler = [&answers, &printed](mg_connection* conn, mg_event event) {
        if (event == mongoose::MG_AUTH)
            return 1;
        // URIs missing from the map, such as "/hello.txt", return 0 and are served as static
        // files.
        if (event != mongoose::MG_REQUEST || answers.count(conn->uri) == 0)
            return 0;
        const auto& reply = answers.at(conn->uri);
        if (std::string(conn->uri) != "/large") {
            answer(conn, reply.first, reply.second);
            return 1;
        }
        // Whole, with one call: more than any buffer mg_printf formats into at first.
        printed = mongoose::mg_printf(conn, "%s\r\nContent-Length: %zu\r\nContent-Type: text/html\r\n\r\n%s",
                                      reply.first.c_str(), reply.second.size(), reply.second.c_str());
        return 1;
    };
    ASSERT_NO_FATAL_FAILURE(start());
    std::optional<PollThread> poller(std::in_place, _server);

    // Comparing the raw curl output proves the server added no header or byte of its own to what
    // the handler wrote.
    for (const auto& reply : answers) {
        const std::string raw = CurlProcess({"--include", url(reply.first)}).finish().output;
        EXPECT_EQ(reply.second.first + "\r\nContent-Length: " + std::to_string(reply.second.second.size()) +
                      "\r\nContent-Type: text/html\r\n\r\n" + reply.second.second,
                  raw)
            << "exactly what the handler wrote, for " << reply.first;
    }

    // Polling stops here, so the polling thread's write to printed is finished before the check.
    // The poller is then started again for the static file requests.
    poller.reset();
    // Worked number: the head is 15 + 2 + 22 + 2 + 23 + 2 + 2 = 68 bytes, so mg_printf must report
    // 68 + 100003 = 100071.
    EXPECT_EQ(std::string("HTTP/1.1 200 OK\r\nContent-Length: 100003\r\nContent-Type: text/html\r\n\r\n").size() + 100003,
              printed)
        << "bytes written by mg_printf";
    poller.emplace(_server);

    // The handler returned 0 for these URIs, so the files under _root answer them, and a missing
    // file gets 404.
    const HttpResponse file = get("/hello.txt");
    EXPECT_EQ("HTTP/1.1 200 OK", file.statusLine);
    EXPECT_EQ("static hello\n", file.body);
    EXPECT_EQ("HTTP/1.1 404 Not Found", get("/missing.txt").statusLine);
}

TEST_F(HttpServerTest, HandlersRunOnThePollingThreadOneAtATime)
{
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    int running = 0;
    int mostRunning = 0;
    // The thread id and the concurrency count are updated under the mutex; the sleep happens
    // outside it, so the lock itself cannot serialise the handlers.
    _handler = [&](mg_connection* conn, mg_event event) {
        if (event != mongoose::MG_REQUEST)
            return event == mongoose::MG_AUTH ? 1 : 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            threads.push_back(std::this_thread::get_id());
            mostRunning = std::max(mostRunning, ++running);
        }
        // Long enough for a second handler to overlap if handlers ran in parallel.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        answer(conn, "HTTP/1.1 200 OK", conn->uri);
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        return 1;
    };
    ASSERT_NO_FATAL_FAILURE(start());
    std::optional<PollThread> poller(std::in_place, _server);

    std::vector<std::unique_ptr<CurlProcess>> clients;
    // All six curl processes start before any is finished, so the requests are in flight together.
    for (int i = 0; i < 6; ++i)
        clients.push_back(std::make_unique<CurlProcess>(std::vector<std::string>{url("/client" + std::to_string(i))}));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ("/client" + std::to_string(i), clients[i]->finish().output);

    // Every recorded id must be the poller's thread, and mostRunning of 1 shows that no two
    // handlers ever overlapped.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(6u, threads.size());
    for (const auto& thread : threads)
        EXPECT_EQ(poller->id(), thread);
    EXPECT_EQ(1, mostRunning);
}

TEST_F(HttpServerTest, HandlerSeesTheRequestAndItsWholeBody)
{
    // contentIsNull starts true, so if the handler never ran, the EXPECT_FALSE below fails.
    struct Seen {
        std::string method, uri, version, query, remoteIp, header, body;
        bool queryIsNull = false;
        bool bodyTerminated = false;
        bool contentIsNull = true;
    };
    std::mutex mutex;
    Seen seen;
    _handler = [&](mg_connection* conn, mg_event event) {
        if (event != mongoose::MG_REQUEST)
            return event == mongoose::MG_AUTH ? 1 : 0;
        std::lock_guard<std::mutex> lock(mutex);
        // The record is cleared for each request, so a field left over from an earlier case cannot
        // make a later one pass.
        seen = Seen();
        seen.method = conn->request_method;
        seen.uri = conn->uri;
        seen.version = conn->http_version;
        // This tells a request with no query (null) apart from one with an empty query.
        seen.queryIsNull = conn->query_string == nullptr;
        seen.query = conn->query_string ? conn->query_string : "";
        seen.remoteIp = conn->remote_ip;
        for (int i = 0; i < conn->num_headers; ++i) {
            if (strcasecmp(conn->http_headers[i].name, "X-Unit") == 0)
                seen.header = conn->http_headers[i].value;
        }
        seen.contentIsNull = conn->content == nullptr;
        if (conn->content) {
            seen.body.assign(conn->content, conn->content_len);
            // This reads the byte just past content_len; the test requires a NUL there, so a
            // handler can use the body as a C string.
            seen.bodyTerminated = conn->content[conn->content_len] == '\0';
        }
        answer(conn, "HTTP/1.1 200 OK", "seen");
        return 1;
    };
    ASSERT_NO_FATAL_FAILURE(start());
    std::optional<PollThread> poller(std::in_place, _server);

    // 2 MiB + 3 = 2097155 bytes of varied values, NUL among them, so truncation or text handling
    // would show as a mismatch.
    std::string large(2 * 1024 * 1024 + 3, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 + i / 251);
    // The explicit length keeps the bytes after the embedded NUL.
    const std::string binary("form=1&x=\0\r\n\xff", 14);
    const struct {
        std::string path;
        std::string body;  // posted when not empty
        std::string method, uri, query;
        bool queryIsNull;
    } cases[] = {
        {"/", "", "GET", "/", "", true},
        {"/a%20b/c?x=1&y=%20", "", "GET", "/a b/c", "x=1&y=%20", false},
        {"/", binary, "POST", "/", "", true},
        {"/handle_upload_request", large, "POST", "/handle_upload_request", "", true},
    };
    // The second case shows that the URI is percent-decoded ("/a%20b/c" becomes "/a b/c") while
    // the query string keeps its "%20".
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--header", "X-Unit: zentar"};
        // The body goes through a file with @ so curl sends the bytes unchanged, and --data-binary
        // makes the request a POST. Each case overwrites the same file.
        if (!c.body.empty()) {
            const std::string file = _root.write("body.bin", c.body);
            arguments.insert(arguments.end(), {"--data-binary", "@" + file});
        }
        EXPECT_EQ("seen", get(c.path, arguments).body) << c.path;
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(c.method, seen.method);
        EXPECT_EQ(c.uri, seen.uri);
        EXPECT_EQ("1.1", seen.version);
        EXPECT_EQ(c.queryIsNull, seen.queryIsNull) << c.path;
        EXPECT_EQ(c.query, seen.query);
        EXPECT_EQ("127.0.0.1", seen.remoteIp);
        EXPECT_EQ("zentar", seen.header);
        // Even a GET with no body gets a non-null, empty content.
        EXPECT_FALSE(seen.contentIsNull);
        EXPECT_TRUE(seen.bodyTerminated);
        EXPECT_EQ(c.body.size(), seen.body.size()) << c.path;
        // Comparing with == keeps a failure from printing both 2 MB strings.
        EXPECT_TRUE(c.body == seen.body) << c.path;
    }
}

// Only the URIs that want a body get it, and only as much as they want; a request the handler
// leaves to civetweb keeps its body (here an authenticated PUT, which civetweb writes).
TEST_F(HttpServerTest, BodiesAreReadOnlyWhereTheHandlerWantsThem)
{
    std::mutex mutex;
    std::map<std::string, std::string> seen;
    // "/upload.bin" returns 0, so civetweb handles that PUT itself; every other URI records its
    // body and answers with its length.
    _handler = [&](mg_connection* conn, mg_event event) {
        if (event != mongoose::MG_REQUEST)
            return event == mongoose::MG_AUTH ? 1 : 0;
        const std::string uri = conn->uri;
        if (uri == "/upload.bin")
            return 0;
        std::lock_guard<std::mutex> lock(mutex);
        seen[uri] = std::string(conn->content, conn->content_len);
        answer(conn, "HTTP/1.1 200 OK", std::to_string(conn->content_len));
        return 1;
    };
    ASSERT_NO_FATAL_FAILURE(start());
    // Set after start(): the 16-byte body then arrives at "/form" cut to its first 10 bytes, at
    // "/" whole, and at "/other", which has no limit, as 0 bytes.
    mongoose::mg_set_body_limit(_server, "/form", 10);
    // 33 bytes hold the 32 hex digits plus a NUL. mg_md5 hashes the concatenation of its arguments
    // up to nullptr, here "bob:zentar:secret", which is the user:realm:hash line format of the
    // password file.
    char hash[33];
    const std::string passwords = _root.write(
        "dav", "bob:zentar:" + std::string(mongoose::mg_md5(hash, "bob", ":", "zentar", ":", "secret", nullptr)) + "\n");
    ASSERT_EQ(nullptr, mongoose::mg_set_option(_server, "auth_domain", "zentar"));
    // civetweb uses this file to allow the authenticated PUT below.
    ASSERT_EQ(nullptr, mongoose::mg_set_option(_server, "dav_auth_file", passwords.c_str()));
    std::optional<PollThread> poller(std::in_place, _server);

    const std::string body = _root.write("body.bin", "0123456789abcdef");
    const struct {
        const char* path;
        std::string seen;
    } cases[] = {
        {"/form", "0123456789"},
        {"/", "0123456789abcdef"},
        {"/other", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::to_string(c.seen.size()), get(c.path, {"--data-binary", "@" + body}).body) << c.path;
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(c.seen, seen[c.path]) << c.path;
    }

    std::string firmware(300000, '\0');
    for (size_t i = 0; i < firmware.size(); ++i)
        firmware[i] = char(i * 13 + i / 256);
    const std::string source = _root.write("source.bin", firmware);
    // Without "Expect: 100-continue": civetweb 1.15 sends no answer of its own after the interim one.
    const int put = statusOf("/upload.bin", {"--digest", "--user", "bob:secret", "--header", "Expect:",
                                             "--upload-file", source});
    // HTTP allows 201 when the PUT creates the file and 200 when it replaces one, so either is
    // accepted.
    EXPECT_TRUE(put == 200 || put == 201) << put;
    // The upload is read back from the document root to check that every byte arrived.
    std::ifstream written(_root.path() + "/upload.bin", std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(firmware.size(), stored.size());
    EXPECT_TRUE(firmware == stored);
}

// The bodies all workers hold at once are bounded: with one large upload read and waiting for
// the handler, another is refused rather than buffered beside it.
TEST_F(HttpServerTest, BodiesHeldAtOnceAreBounded)
{
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    bool entered = false;
    _handler = [&](mg_connection* conn, mg_event event) {
        if (event != mongoose::MG_REQUEST)
            return event == mongoose::MG_AUTH ? 1 : 0;
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        // The wait is bounded by kBound, so a failing test cannot leave the polling thread blocked
        // forever.
        released.wait_for(lock, kBound, [&] { return release; });
        answer(conn, "HTTP/1.1 200 OK", std::to_string(conn->content_len));
        return 1;
    };
    // 2 MiB = 2097152 bytes. The upload is exactly this size, so by itself it is within the limit.
    const size_t limit = 2 * 1024 * 1024;
    ASSERT_NO_FATAL_FAILURE(start(limit));
    std::optional<PollThread> poller(std::in_place, _server);
    const std::string large = _root.write("large.bin", std::string(limit, 'u'));

    // The first upload runs in the background. Once the handler has entered, its whole body has
    // been read and is held.
    CurlProcess first({url("/handle_upload_request"), "--data-binary", "@" + large});
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return entered;
    }));
    // The second upload is the same acceptable size but is refused with 503, because room is
    // lacking rather than because the body is too large.
    EXPECT_EQ(503, statusOf("/handle_upload_request", {"--data-binary", "@" + large}));
    {
        std::lock_guard<std::mutex> lock(mutex);
        // release is set under the lock before notify_all, so the handler's predicate cannot miss
        // it.
        release = true;
    }
    released.notify_all();
    // The first request's answer is its content_len, "2097152".
    EXPECT_EQ(std::to_string(limit), first.finish().output);
    EXPECT_EQ("5", get("/", {"--data-binary", "small"}).body) << "room again once the first is done";
}

TEST_F(HttpServerTest, RefusesABodyOverTheLimitWithoutCallingTheHandler)
{
    int requests = 0;
    _handler = [&requests](mg_connection* conn, mg_event event) {
        if (event != mongoose::MG_REQUEST)
            return event == mongoose::MG_AUTH ? 1 : 0;
        ++requests;
        answer(conn, "HTTP/1.1 200 OK", std::to_string(conn->content_len));
        return 1;
    };
    ASSERT_NO_FATAL_FAILURE(start(1000));
    std::optional<PollThread> poller(std::in_place, _server);

    const std::string atLimit = _root.write("at.bin", std::string(1000, 'a'));
    const std::string overLimit = _root.write("over.bin", std::string(1001, 'a'));
    const std::string expect = "Expect: 100-continue";
    // 1000 bytes is exactly the limit and is accepted; 1001 is refused with 413.
    EXPECT_EQ("1000", get("/", {"--data-binary", "@" + atLimit}).body);
    EXPECT_EQ(413, statusOf("/", {"--data-binary", "@" + overLimit}));
    // With chunked encoding no length is declared up front, yet the body over the limit is still
    // refused and never reaches the handler.
    EXPECT_EQ(413, statusOf("/", {"--data-binary", "@" + overLimit, "--header", "Transfer-Encoding: chunked"}));

    // A client that asks first is told to go on only when the body is acceptable.
    const std::string accepted =
        CurlProcess({"--include", "--header", expect, "--data-binary", "@" + atLimit, url("/")}).finish().output;
    // rfind(x, 0) == 0 is a starts-with test: the interim 100 response must come before the final
    // 200.
    EXPECT_EQ(0u, accepted.rfind("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n", 0)) << accepted;
    const std::string refused =
        CurlProcess({"--include", "--header", expect, "--data-binary", "@" + overLimit, url("/")}).finish().output;
    // The refusal must come first, with no 100 Continue before it.
    EXPECT_EQ(0u, refused.rfind("HTTP/1.1 413", 0)) << refused;
    // Polling stops before requests is read. The count of 2 is the plain request at the limit plus
    // the accepted Expect request.
    poller.reset();
    EXPECT_EQ(2, requests);
}

TEST_F(HttpServerTest, CurlUploadIsReadPartByPart)
{
    struct Part {
        std::string name, fileName, data;
    };
    std::mutex mutex;
    std::vector<Part> parts;
    _handler = [&](mg_connection* conn, mg_event event) {
        if (event != mongoose::MG_REQUEST)
            return event == mongoose::MG_AUTH ? 1 : 0;
        std::lock_guard<std::mutex> lock(mutex);
        // offset walks through the body; each parse returns the bytes it consumed, and a value
        // below 1 ends the loop at the end of the body or at data it cannot parse.
        int offset = 0;
        for (;;) {
            char name[100], fileName[100];
            const char* data = nullptr;
            int length = 0;
            const int used = mongoose::mg_parse_multipart(conn->content + offset, int(conn->content_len) - offset, name,
                                                          sizeof name, fileName, sizeof fileName, &data, &length);
            if (used < 1)
                break;
            parts.push_back({name, fileName, std::string(data, size_t(length))});
            offset += used;
        }
        answer(conn, "HTTP/1.1 200 OK", std::to_string(parts.size()));
        return 1;
    };
    ASSERT_NO_FATAL_FAILURE(start());
    std::optional<PollThread> poller(std::in_place, _server);

    std::string firmware;
    // 5000 bytes cycling through every byte value, then a tail of CR LF and dashes like the text
    // around a boundary, so the parser must find the real boundary rather than the first
    // look-alike.
    for (int i = 0; i < 5000; ++i)
        firmware += char(i % 256);
    firmware += "\r\n--\r\n\r\n";
    const std::string second("second\0file\r\n", 13);
    const std::string firmwarePath = _root.write("fw-source.bin", firmware);
    const std::string secondPath = _root.write("second.txt", second);
    const std::string emptyPath = _root.write("empty.bin", "");

    // Four parts: a text field with no file name, a file with filename=fw.tar given explicitly, a
    // file under its own name, and an empty file.
    EXPECT_EQ("4", get("/handle_upload_request",
                       {"--form", "comment=firmware for the unit", "--form", "file=@" + firmwarePath + ";filename=fw.tar",
                        "--form", "other=@" + secondPath, "--form", "empty=@" + emptyPath})
                       .body);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(4u, parts.size());
    EXPECT_EQ("comment", parts[0].name);
    EXPECT_EQ("", parts[0].fileName);
    EXPECT_EQ("firmware for the unit", parts[0].data);
    EXPECT_EQ("file", parts[1].name);
    EXPECT_EQ("fw.tar", parts[1].fileName);
    EXPECT_TRUE(firmware == parts[1].data) << parts[1].data.size() << " bytes";
    EXPECT_EQ("other", parts[2].name);
    EXPECT_EQ("second.txt", parts[2].fileName);
    EXPECT_TRUE(second == parts[2].data);
    EXPECT_EQ("empty", parts[3].name);
    EXPECT_EQ("empty.bin", parts[3].fileName);
    EXPECT_EQ("", parts[3].data);
}

TEST_F(HttpServerTest, AnswerReachesTheClientWhileTheHandlerHasNotReturned)
{
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    bool returned = false;
    _handler = [&](mg_connection* conn, mg_event event) {
        if (event != mongoose::MG_REQUEST)
            return event == mongoose::MG_AUTH ? 1 : 0;
        // The answer is written before the handler blocks; the Content-Length lets curl finish
        // without waiting for the connection to close.
        answer(conn, "HTTP/1.1 200 OK", "uploadSuccess");
        std::unique_lock<std::mutex> lock(mutex);
        released.wait_for(lock, kBound, [&] { return release; });
        returned = true;
        return 1;
    };
    ASSERT_NO_FATAL_FAILURE(start());
    std::optional<PollThread> poller(std::in_place, _server);

    const HttpResponse response = get("/handle_upload_request");
    EXPECT_EQ("HTTP/1.1 200 OK", response.statusLine);
    EXPECT_EQ("uploadSuccess", response.body);
    std::lock_guard<std::mutex> lock(mutex);
    // returned is checked under the lock, so it cannot change between the check and the release.
    // Releasing lets the handler return now rather than after kBound.
    EXPECT_FALSE(returned);
    release = true;
    released.notify_all();
}

TEST_F(HttpServerTest, NestedPollInsideAHandlerServesNothingAndReturns)
{
    std::mutex mutex;
    std::vector<std::string> trail;
    int depth = 0;
    int deepest = 0;
    const char* optionError = nullptr;
    _handler = [&](mg_connection* conn, mg_event event) {
        if (event != mongoose::MG_REQUEST)
            return event == mongoose::MG_AUTH ? 1 : 0;
        const std::string uri = conn->uri;
        {
            std::lock_guard<std::mutex> lock(mutex);
            trail.push_back("enter " + uri);
            deepest = std::max(deepest, ++depth);
        }
        answer(conn, "HTTP/1.1 200 OK", uri);
        if (uri == "/first") {
            // The second request waits; a nested poll must not take it.
            eventually([this] { return _server->queuedRequests() == 1; });
            for (int i = 0; i < 20; ++i)
                mongoose::mg_poll_server(_server, 1000);
            // Changing an option from inside a handler is expected to fail, and the last check of
            // this test shows that document_root kept its value.
            optionError = mongoose::mg_set_option(_server, "document_root", "/");
        }
        std::lock_guard<std::mutex> lock(mutex);
        trail.push_back("leave " + uri);
        --depth;
        return 1;
    };
    ASSERT_NO_FATAL_FAILURE(start());
    std::optional<PollThread> poller(std::in_place, _server);

    CurlProcess first({url("/first")});
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !trail.empty();
    }));
    // "/second" starts only once "/first" is inside the handler, so it has to queue behind it.
    CurlProcess second({url("/second")});
    EXPECT_EQ("/first", first.finish().output);
    EXPECT_EQ("/second", second.finish().output);
    // The handler leaves after its answer has gone out.
    eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return trail.size() >= 4;
    });

    std::lock_guard<std::mutex> lock(mutex);
    // "/second" enters only after "/first" has left, and deepest of 1 shows that the nested polls
    // never ran a handler.
    EXPECT_EQ((std::vector<std::string>{"enter /first", "leave /first", "enter /second", "leave /second"}), trail);
    EXPECT_EQ(1, deepest);
    EXPECT_NE(nullptr, optionError);
    EXPECT_STRNE("/", mongoose::mg_get_option(_server, "document_root"));
}

TEST_F(HttpServerTest, ConnectionsAreNotInheritedByAProgramTheHandlerStarts)
{
    std::vector<std::string> inheritable;
    pid_t child = -1;
    _handler = [&](mg_connection* conn, mg_event event) {
        if (event != mongoose::MG_REQUEST)
            return event == mongoose::MG_AUTH ? 1 : 0;
        // Scans this process's descriptors for sockets that lack FD_CLOEXEC; any such socket would
        // stay open in the spawned program.
        DIR* fds = opendir("/proc/self/fd");
        while (dirent* entry = readdir(fds)) {
            // The buffer starts zeroed and readlink may fill at most its size minus one, so the
            // target stays NUL-terminated, which readlink does not do itself.
            char target[64] = "";
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            const int fd = std::atoi(entry->d_name);
            if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:", 7) == 0 &&
                !(fcntl(fd, F_GETFD) & FD_CLOEXEC))
                inheritable.push_back(link);
        }
        closedir(fds);
        // No length: the client reads until the connection closes, which a program holding
        // the socket would prevent.
        mongoose::mg_printf(conn, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nupdater started");
        char sleepWord[] = "sleep", seconds[] = "60";
        char* argv[] = {sleepWord, seconds, nullptr};
        // sleep 60 outlives the request. If it held the connection's socket, curl would not see
        // the close it is waiting for.
        posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ);
        return 1;
    };
    ASSERT_NO_FATAL_FAILURE(start());
    std::optional<PollThread> poller(std::in_place, _server);

    const CurlProcess::Result result = CurlProcess({url("/handle_upload_request")}).finish();
    // Polling stops before inheritable and child, which the handler wrote, are read.
    poller.reset();
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ("updater started", result.output);
    EXPECT_TRUE(inheritable.empty()) << inheritable.front();
    ASSERT_GT(child, 0);
    // Kills and reaps the child so no process outlives the test.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST_F(HttpServerTest, ATakenOrInvalidListeningPortIsReportedWhenSet)
{
    ASSERT_NO_FATAL_FAILURE(start());
    std::optional<PollThread> poller(std::in_place, _server);
    const std::string working = mongoose::mg_get_option(_server, "listening_port");
    // The options below are changed while nobody polls.
    poller.reset();

    const ListeningSocket taken;
    const std::string takenPort = "127.0.0.1:" + std::to_string(taken.port());
    // Three values to refuse: a port held by ListeningSocket, a non-number, and 99999, which is
    // above 65535.
    for (const std::string& value : {takenPort, std::string("notaport"), std::string("127.0.0.1:99999")}) {
        const char* error = mongoose::mg_set_option(_server, "listening_port", value.c_str());
        ASSERT_NE(nullptr, error) << value;
        // The error message names the refused value, and the working port stays in force.
        EXPECT_NE(std::string::npos, std::string(error).find(value)) << error;
        EXPECT_EQ(working, mongoose::mg_get_option(_server, "listening_port"));
    }
    // A second try on the taken port says why it failed: "in use".
    const char* error = mongoose::mg_set_option(_server, "listening_port", takenPort.c_str());
    ASSERT_NE(nullptr, error);
    EXPECT_NE(std::string::npos, std::string(error).find("in use")) << error;

    poller.emplace(_server);
    EXPECT_EQ("static hello\n", get("/hello.txt").body) << "still serving on the previous port";
}

TEST_F(HttpServerTest, ANewServerReportsATakenPortAndTakesAnother)
{
    const ListeningSocket taken;
    // mg_create_server starts from a default port, which the check below expects to read back as
    // "8080" after the failed change.
    _server = mongoose::mg_create_server(this, &HttpServerTest::dispatch);
    ASSERT_NE(nullptr, _server);
    const std::string takenPort = "127.0.0.1:" + std::to_string(taken.port());
    EXPECT_NE(nullptr, mongoose::mg_set_option(_server, "listening_port", takenPort.c_str()));
    EXPECT_STREQ("8080", mongoose::mg_get_option(_server, "listening_port"));
    ASSERT_EQ(nullptr, mongoose::mg_set_option(_server, "document_root", _root.path().c_str()));
    // After the failure, a free port is still accepted and the server serves files there.
    ASSERT_EQ(nullptr, mongoose::mg_set_option(_server, "listening_port", "127.0.0.1:0"));
    std::optional<PollThread> poller(std::in_place, _server);
    EXPECT_EQ("static hello\n", get("/hello.txt").body);
}

TEST_F(HttpServerTest, OptionsApplyToARunningServerOnTheSamePort)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string port = mongoose::mg_get_option(_server, "listening_port");
    TempDirectory other;
    other.write("hello.txt", "other root\n");
    // A new root is set before polling starts, and the port read back must stay the same.
    ASSERT_EQ(nullptr, mongoose::mg_set_option(_server, "document_root", other.path().c_str()));
    EXPECT_EQ(port, mongoose::mg_get_option(_server, "listening_port"));
    std::optional<PollThread> poller(std::in_place, _server);
    EXPECT_EQ("other root\n", get("/hello.txt").body);

    // A value civetweb refuses is not kept, and the server goes on with the old one.
    poller.reset();
    // "garbage" is refused with a message about the access control list, and the option keeps its
    // empty value.
    const char* error = mongoose::mg_set_option(_server, "access_control_list", "garbage");
    ASSERT_NE(nullptr, error);
    EXPECT_NE(std::string::npos, std::string(error).find("access control list")) << error;
    EXPECT_STREQ("", mongoose::mg_get_option(_server, "access_control_list"));
    EXPECT_EQ(port, mongoose::mg_get_option(_server, "listening_port"));
    poller.emplace(_server);
    EXPECT_EQ("other root\n", get("/hello.txt").body);

    // Later options change what civetweb does too.
    poller.reset();
    other.write("page.zen", "zen");
    // A MIME mapping set on a running server must reach the Content-Type header of the next file
    // served.
    ASSERT_EQ(nullptr, mongoose::mg_set_option(_server, "extra_mime_types", ".zen=application/x-zentar"));
    poller.emplace(_server);
    const HttpResponse typed = get("/page.zen");
    EXPECT_NE(std::string::npos, typed.headers.find("Content-Type: application/x-zentar\r\n")) << typed.headers;
}

TEST_F(HttpServerTest, GlobalAuthFileRequiresDigestCredentialsBeforeTheHandler)
{
    std::mutex mutex;
    std::vector<std::string> handled;
    _handler = [&](mg_connection* conn, mg_event event) {
        if (event != mongoose::MG_REQUEST)
            return event == mongoose::MG_AUTH ? 1 : 0;
        if (std::string(conn->uri) != "/")
            return 0;
        std::lock_guard<std::mutex> lock(mutex);
        handled.push_back(conn->uri);
        answer(conn, "HTTP/1.1 200 OK", "configuration");
        return 1;
    };
    ASSERT_NO_FATAL_FAILURE(start());
    char hash[33];
    const std::string passwords =
        _root.write("passwords", "bob:zentar:" + std::string(mongoose::mg_md5(hash, "bob", ":", "zentar", ":",
                                                                              "secret", nullptr)) + "\n");
    std::optional<PollThread> poller(std::in_place, _server);
    // With no password file set, this request reaches the handler: it is the first of the three
    // entries in handled.
    EXPECT_EQ(200, statusOf("/")) << "every request is allowed without the file";
    poller.reset();
    ASSERT_EQ(nullptr, mongoose::mg_set_option(_server, "auth_domain", "zentar"));
    const std::string absent = _root.path() + "/absent";
    // A path to a missing file is refused, and the option stays empty.
    EXPECT_NE(nullptr, mongoose::mg_set_option(_server, "global_auth_file", absent.c_str()));
    EXPECT_STREQ("", mongoose::mg_get_option(_server, "global_auth_file"));
    ASSERT_EQ(nullptr, mongoose::mg_set_option(_server, "global_auth_file", passwords.c_str()));
    poller.emplace(_server);

    // Basic credentials are refused even with the right password, as are a wrong password and an
    // unknown user; only digest for bob:secret passes, on handler and static URIs alike.
    const struct {
        std::vector<std::string> credentials;
        const char* path;
        int status;
    } cases[] = {
        {{}, "/", 401},
        {{}, "/hello.txt", 401},
        {{"--digest", "--user", "bob:wrong"}, "/", 401},
        {{"--digest", "--user", "alice:secret"}, "/", 401},
        {{"--basic", "--user", "bob:secret"}, "/", 401},
        {{"--digest", "--user", "bob:secret"}, "/", 200},
        {{"--digest", "--user", "bob:secret"}, "/hello.txt", 200},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.status, statusOf(c.path, c.credentials)) << c.path << " " << c.credentials.size();
    // curl --digest first receives the 401 challenge, then retries with the computed header.
    EXPECT_EQ("configuration", CurlProcess({"--digest", "--user", "bob:secret", url("/")}).finish().output);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The three entries come from the open request before the file was set, the sixth case,
        // and this last request; "/hello.txt" returns 0, so it is never recorded.
        EXPECT_EQ((std::vector<std::string>{"/", "/", "/"}), handled) << "only authorised requests reach the handler";
    }
    // A password file that went away lets nobody in.
    std::remove(passwords.c_str());
    EXPECT_EQ(401, statusOf("/", {"--digest", "--user", "bob:secret"}));
}

// A digest header seen on the wire is good for its own request only: not again, not for
// another URI, and not on a nonce the server did not give.
TEST_F(HttpServerTest, ADigestIsAcceptedOnceAndForItsOwnUri)
{
    _handler = [](mg_connection* conn, mg_event event) {
        if (event != mongoose::MG_REQUEST)
            return event == mongoose::MG_AUTH ? 1 : 0;
        answer(conn, "HTTP/1.1 200 OK", conn->uri);
        return 1;
    };
    ASSERT_NO_FATAL_FAILURE(start());
    char hash[33];
    const std::string passwordHash = mongoose::mg_md5(hash, "bob", ":", "zentar", ":", "secret", nullptr);
    const std::string passwords = _root.write("passwords", "bob:zentar:" + passwordHash + "\n");
    ASSERT_EQ(nullptr, mongoose::mg_set_option(_server, "auth_domain", "zentar"));
    ASSERT_EQ(nullptr, mongoose::mg_set_option(_server, "global_auth_file", passwords.c_str()));
    std::optional<PollThread> poller(std::in_place, _server);

    const HttpResponse challenge = get("/");
    ASSERT_EQ("HTTP/1.1 401 Unauthorized", challenge.statusLine);
    // start + 7 skips past `nonce="`. For example, `nonce="abc"` gives a substring running from
    // 'a' to just before the closing quote, 3 characters long.
    const size_t start = challenge.headers.find("nonce=\"");
    ASSERT_NE(std::string::npos, start) << challenge.headers;
    const std::string nonce = challenge.headers.substr(start + 7, challenge.headers.find('"', start + 7) - start - 7);
    // Builds the header by hand: the request hash is md5("GET:" + uri), and the response is md5 of
    // the password hash, nonce, count, the fixed cnonce "c1", qop "auth" and the request hash,
    // joined by colons.
    const auto authorization = [&](const std::string& uri, const std::string& count) {
        char requestHash[33], response[33];
        mongoose::mg_md5(requestHash, "GET:", uri.c_str(), nullptr);
        mongoose::mg_md5(response, passwordHash.c_str(), ":", nonce.c_str(), ":", count.c_str(), ":c1:auth:",
                         requestHash, nullptr);
        return "Authorization: Digest username=\"bob\", realm=\"zentar\", nonce=\"" + nonce + "\", uri=\"" + uri +
               "\", qop=auth, nc=" + count + ", cnonce=\"c1\", response=\"" + response + "\"";
    };
    // The third case spends count 00000002 on the wrong URI and is refused, yet the fourth
    // succeeds with that same count, so a rejected header does not use up its count.
    const struct {
        const char* what;
        std::string path;
        std::string header;
        int status;
    } cases[] = {
        {"its own request", "/", authorization("/", "00000001"), 200},
        {"the same header again", "/", authorization("/", "00000001"), 401},
        {"for another URI", "/update", authorization("/", "00000002"), 401},
        {"the next count", "/", authorization("/", "00000002"), 200},
        {"made for that URI", "/update", authorization("/update", "00000003"), 200},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.status, statusOf(c.path, {"--header", c.header})) << c.what;
    const HttpResponse replayed = get("/", {"--header", authorization("/", "00000001")});
    // A replayed header gets a challenge marked stale=true.
    EXPECT_NE(std::string::npos, replayed.headers.find("stale=true")) << "a browser asks again by itself";
}

TEST_F(HttpServerTest, AHandlerThatThrowsFailsOnlyItsOwnRequest)
{
    _handler = [](mg_connection* conn, mg_event event) -> int {
        if (event != mongoose::MG_REQUEST)
            return event == mongoose::MG_AUTH ? 1 : 0;
        const std::string uri = conn->uri;
        if (uri == "/throw")
            throw std::runtime_error("page broken");
        if (uri == "/throw-other")
            throw 42;
        answer(conn, "HTTP/1.1 200 OK", "fine");
        return 1;
    };
    ASSERT_NO_FATAL_FAILURE(start());
    std::optional<PollThread> poller(std::in_place, _server);
    // Both a std::exception and a non-standard exception give 500, and the next request is still
    // answered.
    for (const char* path : {"/throw", "/throw-other"}) {
        EXPECT_EQ(500, statusOf(path)) << path;
        EXPECT_EQ("fine", get("/fine").body) << "after " << path;
    }
}

// Connections that send nothing (a browser's spare keep-alive connections) or their head slowly
// hold civetweb's workers; a page load beside them is still served.
TEST_F(HttpServerTest, IdleAndSlowConnectionsLeaveRoomForOthers)
{
    ASSERT_NO_FATAL_FAILURE(start());
    std::optional<PollThread> poller(std::in_place, _server);
    const std::string listening = mongoose::mg_get_option(_server, "listening_port");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(std::atoi(listening.substr(listening.rfind(':') + 1).c_str())));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> held;
    // Thirty connections: the ten with i % 3 == 0 (0, 3, ..., 27) send a request head with no
    // blank line to end it; the other twenty send nothing.
    for (int i = 0; i < 30; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(0, connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address));
        held.push_back(fd);
        const char slow[] = "GET /hello.txt HTTP/1.1\r\nHost: unit\r\n";
        if (i % 3 == 0) {
            // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
            ASSERT_EQ(ssize_t(sizeof slow - 1), send(fd, slow, sizeof slow - 1, MSG_NOSIGNAL));
        }
    }
    // Well before the held connections time out.
    EXPECT_EQ("static hello\n", get("/hello.txt", {"--max-time", "8"}).body);
    for (const int fd : held)
        close(fd);
}

TEST_F(HttpServerTest, AuthEventAnsweredFalseAsksForCredentials)
{
    int requests = 0;
    // Returning 0 to every event, MG_AUTH included, refuses each request before it can reach
    // MG_REQUEST.
    _handler = [&requests](mg_connection*, mg_event event) {
        requests += event == mongoose::MG_REQUEST;
        return 0;
    };
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(nullptr, mongoose::mg_set_option(_server, "auth_domain", "zentar"));
    std::optional<PollThread> poller(std::in_place, _server);
    const HttpResponse response = get("/hello.txt");
    EXPECT_EQ("HTTP/1.1 401 Unauthorized", response.statusLine);
    EXPECT_NE(std::string::npos, response.headers.find("WWW-Authenticate: Digest")) << response.headers;
    EXPECT_NE(std::string::npos, response.headers.find("realm=\"zentar\"")) << response.headers;
    poller.reset();
    // Polling stops before requests, which the polling thread writes, is read.
    EXPECT_EQ(0, requests);
}

TEST_F(HttpServerTest, MoreKeepsTheRequestOpenForPollEvents)
{
    std::mutex mutex;
    std::vector<mg_event> events;
    _handler = [&](mg_connection* conn, mg_event event) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(event);
        }
        if (event == mongoose::MG_AUTH)
            return 1;
        if (event == mongoose::MG_REQUEST) {
            mongoose::mg_printf(conn, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbegin-");
            // A per-connection counter is allocated here and freed on MG_CLOSE.
            conn->connection_param = new int(0);
            // Returning 2 keeps the connection open and brings MG_POLL events to the handler.
            return 2;
        }
        if (event == mongoose::MG_POLL) {
            int& polls = *static_cast<int*>(conn->connection_param);
            // Polls 1 and 2 return 0 and write nothing; the third writes "end" and returns 1,
            // which ends the request.
            if (++polls < 3)
                return 0;
            mongoose::mg_printf(conn, "end");
            return 1;
        }
        if (event == mongoose::MG_CLOSE)
            delete static_cast<int*>(conn->connection_param);
        return 0;
    };
    ASSERT_NO_FATAL_FAILURE(start());
    std::optional<PollThread> poller(std::in_place, _server);
    // The response has Connection: close and no length, so the body curl reads ends only when the
    // server closes the connection after "end".
    EXPECT_EQ("begin-end", get("/stream").body) << "the connection stays open until the handler is done";
    // The handler sees MG_CLOSE after curl has its answer, so the test waits for it before
    // checking the event list.
    EXPECT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return events.back() == mongoose::MG_CLOSE;
    }));
    poller.reset();
    EXPECT_EQ((std::vector<mg_event>{mongoose::MG_AUTH, mongoose::MG_REQUEST, mongoose::MG_POLL, mongoose::MG_POLL,
                                     mongoose::MG_POLL, mongoose::MG_CLOSE}),
              events);
}

TEST_F(HttpServerTest, DestroyingTheServerReleasesAWaitingClient)
{
    int requests = 0;
    _handler = [&requests](mg_connection*, mg_event event) {
        requests += event == mongoose::MG_REQUEST;
        return 1;
    };
    ASSERT_NO_FATAL_FAILURE(start());

    // Nobody polls: the request waits in the queue.
    CurlProcess client({"--include", url("/")});
    // With no PollThread running, the request stays queued.
    ASSERT_TRUE(eventually([this] { return _server->queuedRequests() == 1; }));
    mongoose::mg_destroy_server(&_server);
    EXPECT_EQ(nullptr, _server);

    // Destroying the server answers the queued request with 503, and the handler never runs.
    EXPECT_EQ("HTTP/1.1 503 Service Unavailable", HttpResponse::parse(client.finish().output).statusLine);
    EXPECT_EQ(0, requests);
}

}  // namespace

namespace {

// Static files with the handler's URIs named: answered while nobody polls, never shown to the
// handler, and behind the password file all the same; with the names withdrawn (null), every
// request waits for the handler again.
TEST_F(HttpServerTest, StaticFilesOutsideTheHandlersUrisDoNotWaitForAPoll)
{
    std::mutex mutex;
    std::vector<std::string> seen;
    // Both MG_AUTH and MG_REQUEST are recorded, so each request the handler takes adds its URI
    // twice.
    _handler = [&](mg_connection* conn, mg_event event) {
        if (event == mongoose::MG_AUTH || event == mongoose::MG_REQUEST) {
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back(conn->uri);
        }
        if (event != mongoose::MG_REQUEST)
            return event == mongoose::MG_AUTH ? 1 : 0;
        if (std::string(conn->uri) != "/")
            return 0;
        answer(conn, "HTTP/1.1 200 OK", "configuration");
        return 1;
    };
    _root.write("log", "the file\n");
    ASSERT_NO_FATAL_FAILURE(start());
    // Naming "/" and "/log" makes only those URIs wait for the handler; other paths are served by
    // civetweb without a poll.
    mongoose::mg_set_handler_uri(_server, "/");
    mongoose::mg_set_handler_uri(_server, "/log");

    // Nobody polls.
    EXPECT_EQ("static hello\n", get("/hello.txt").body);
    EXPECT_EQ("HTTP/1.1 404 Not Found", get("/missing.txt").statusLine);
    // The query contains "/", but only the path is matched against the named URIs.
    EXPECT_EQ("HTTP/1.1 200 OK", get("/hello.txt?page=/").statusLine) << "the query is not the URI";
    CurlProcess index({url("/")});
    ASSERT_TRUE(eventually([this] { return _server->queuedRequests() == 1; })) << "the handler's URI waits";
    {
        PollThread poller(_server);
        EXPECT_EQ("configuration", index.finish().output);
        // "/log" is named, so it waits for the poll, but the handler returns 0 and the file
        // answers it.
        EXPECT_EQ("the file\n", get("/log").body) << "named, left to the files by the handler";
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The static requests made while nobody polled add nothing, which shows they never reached
        // the handler.
        EXPECT_EQ((std::vector<std::string>{"/", "/", "/log", "/log"}), seen);
    }

    char hash[33];
    const std::string passwords = _root.write(
        "passwords", "bob:zentar:" + std::string(mongoose::mg_md5(hash, "bob", ":", "zentar", ":", "secret", nullptr)) +
                         "\n");
    // Options are set while no PollThread runs.
    ASSERT_EQ(nullptr, mongoose::mg_set_option(_server, "auth_domain", "zentar"));
    ASSERT_EQ(nullptr, mongoose::mg_set_option(_server, "global_auth_file", passwords.c_str()));
    {
        PollThread poller(_server);  // the first poll starts civetweb again
        EXPECT_EQ(200, statusOf("/", {"--digest", "--user", "bob:secret"}));
    }
    // These requests run with no poller, yet the password file still applies to them.
    EXPECT_EQ(401, statusOf("/hello.txt"));
    EXPECT_EQ(200, statusOf("/hello.txt", {"--digest", "--user", "bob:secret"}));

    // Null withdraws the names, so every URI, static files included, waits for the handler again.
    mongoose::mg_set_handler_uri(_server, nullptr);
    CurlProcess file({"--digest", "--user", "bob:secret", url("/hello.txt")});
    ASSERT_TRUE(eventually([this] { return _server->queuedRequests() == 1; })) << "every URI waits for the handler";
    PollThread poller(_server);
    EXPECT_EQ("static hello\n", file.finish().output);
    std::lock_guard<std::mutex> lock(mutex);
    // The final "/hello.txt" pair shows the file request now passes through the handler, which
    // returns 0 and leaves it to the files.
    EXPECT_EQ((std::vector<std::string>{"/", "/", "/log", "/log", "/", "/", "/hello.txt", "/hello.txt"}), seen);
}

}  // namespace
