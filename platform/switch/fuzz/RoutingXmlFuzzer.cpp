// A "routing.xml" as the daemon loads it at start: validated against "routing.xsd", then read by
// the switch manager and the PHY manager with simulated switch chips. A description they refuse
// is a std::runtime_error, which the daemon reports; anything else is a finding.
#include "framework/SystemLoggerSingleton.h"
#include "framework/ThreadedApplication.h"
#include "framework/Xml.h"
#include "switch/PhyManager.h"
#include "switch/SwitchManager.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

std::string directory;
ThreadedApplication* application = nullptr;

void removeDirectory()
{
    unlink((directory + "/routing.xml").c_str());
    unlink((directory + "/routing.xsd").c_str());
    rmdir(directory.c_str());
}

// The simulated chips' register sections are shared memory with fixed names: where a private
// mount namespace can be had, the fuzzer gets a /dev/shm of its own and never meets a simulated
// unit running beside it.
void privateSharedMemory()
{
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
        mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "size=64m");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    privateSharedMemory();
    char pattern[] = "/tmp/routing_xml_fuzzer.XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("routing_xml_fuzzer: mkdtemp");
        std::exit(1);
    }
    directory = pattern;
    std::atexit(removeDirectory);
    std::ifstream schema(std::string(ZENTAR_ETC_DIRECTORY) + "/routing.xsd");
    std::ofstream(directory + "/routing.xsd") << schema.rdbuf();
    static char name[] = "routing_xml_fuzzer";
    static char* argv[] = {name, nullptr};
    application = new ThreadedApplication(1, argv, "routing_xml_fuzzer");
    SystemLoggerSingleton::Instance().setForeground(true);
    SystemLoggerSingleton::Instance().setThreshold(SystemLogInterface::Critical);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::ofstream file(directory + "/routing.xml", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Xml routing("routing.xml", "routing.xsd");
    if (!routing.validate(directory))
        return 0;
    try {
        SwitchManager switches(*application, routing, true, true);
        PhyManager phys(*application, routing, true);
    } catch (const std::runtime_error&) {
        // Refused with a message: what the daemon does with it at start.
    }
    return 0;
}
