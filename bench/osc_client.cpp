// Round trips of one OSC request on loopback, one in flight at a time, timed on the monotonic
// clock: the client bench/osc_roundtrip.py pins beside the server it measures.
//   osc_client <port> <address> <requests> <warmup>
// Prints "median_us p99_us mean_us lost".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {
// An OSC string: its bytes, a NUL, padded to a multiple of four.
void appendPadded(std::string& packet, const std::string& text)
{
    // An OSC string is its bytes plus at least one NUL, padded to a multiple of four: "," (1 byte)
    // gets 3 NULs, and "/info/audioConfiguration" (24 bytes, already a multiple of four) gets a
    // full 4, making 28 bytes.
    packet += text;
    packet.append(4 - text.size() % 4, '\0');
}

long long nanoseconds()
{
    timespec now{};
    // The monotonic clock is used so that a wall-clock step during the run cannot make a round
    // trip negative or huge.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: osc_client <port> <address> <requests> <warmup>\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string address = argv[2];
    const int requests = std::atoi(argv[3]);
    const int warmup = std::atoi(argv[4]);
    std::string packet;
    // The request is the address followed by the type-tag string "," with no arguments.
    appendPadded(packet, address);
    appendPadded(packet, ",");
    // Only this prefix of the reply is compared, so any arguments the server sends back are not
    // checked.
    const std::string expected = "/reply" + address;

    const int client = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The two-second receive timeout makes recv fail for an unanswered request, which is then
    // counted as lost, instead of blocking forever.
    timeval timeout{2, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // Connecting the datagram socket fixes the peer, so plain send and recv can be used.
    if (client < 0 || connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        std::perror("osc_client");
        return 1;
    }
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(requests));
    int lost = 0;
    char reply[2048];
    for (int i = 0; i < warmup + requests; ++i) {
        const long long start = nanoseconds();
        if (send(client, packet.data(), packet.size(), 0) < 0) {
            std::perror("osc_client: send");
            return 1;
        }
        const ssize_t got = recv(client, reply, sizeof reply, 0);
        const long long elapsed = nanoseconds() - start;
        if (got < 0) {
            ++lost;
            continue;
        }
        if (static_cast<size_t>(got) < expected.size() || std::memcmp(reply, expected.c_str(), expected.size()) != 0) {
            std::fprintf(stderr, "osc_client: unexpected reply\n");
            return 1;
        }
        // Warmup round trips are checked but not kept; a lost warmup request still counts in lost.
        if (i >= warmup)
            samples.push_back(elapsed / 1000.0);
    }
    if (samples.empty()) {
        std::fprintf(stderr, "osc_client: no answers\n");
        return 1;
    }
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (double sample : samples)
        sum += sample;
    // With an even count this takes the upper middle sample: 4 samples give index 2.
    const double median = samples[samples.size() / 2];
    // For 1000 samples the index is 990; the min keeps a single sample at index 0.
    const double p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    std::printf("%.2f %.2f %.2f %d\n", median, p99, sum / samples.size(), lost);
    return 0;
}
