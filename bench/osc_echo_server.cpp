// The least an OSC server can do for "/info/audioConfiguration": a plain liblo server that answers
// with fixed values from its own socket. The baseline the daemon's round trip is compared with.
//   osc_echo_server <port>
#include <lo/lo.h>

#include <cstdio>
#include <cstdlib>

namespace {
int answer(const char*, const char*, lo_arg**, int, lo_message message, void* server)
{
    lo_address source = lo_message_get_source(message);
    lo_send_from(source, static_cast<lo_server>(server), LO_TT_IMMEDIATE, "/reply/info/audioConfiguration", "iiii",
                 1, 1, 255, 96000);
    return 0;
}

void failed(int number, const char* message, const char* where)
{
    std::fprintf(stderr, "osc_echo_server: liblo error %d: %s (%s)\n", number, message ? message : "",
                 where ? where : "");
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: osc_echo_server <port>\n");
        return 2;
    }
    lo_server server = lo_server_new(argv[1], failed);
    if (!server)
        return 1;
    lo_server_add_method(server, "/info/audioConfiguration", nullptr, answer, server);
    std::printf("ready %d\n", lo_server_get_port(server));
    std::fflush(stdout);
    for (;;)
        lo_server_recv(server);
}
