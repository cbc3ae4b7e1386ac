// A "zentar.xml" as the daemon loads it at start: validated against "zentar.xsd", then read into
// the configuration records, which are written back into the tree as a set would.
#include "daemon/core/ZentarXmlConfiguration.h"
#include "framework/SystemLoggerSingleton.h"
#include "framework/Xml.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// A directory of the fuzzer's own with the unit's schema; each input is written there.
std::string directory;

void removeDirectory()
{
    unlink((directory + "/zentar.xml").c_str());
    unlink((directory + "/zentar.xsd").c_str());
    rmdir(directory.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char pattern[] = "/tmp/zentar_xml_fuzzer.XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("zentar_xml_fuzzer: mkdtemp");
        std::exit(1);
    }
    directory = pattern;
    std::atexit(removeDirectory);
    std::ifstream schema(std::string(ZENTAR_ETC_DIRECTORY) + "/zentar.xsd");
    std::ofstream(directory + "/zentar.xsd") << schema.rdbuf();
    SystemLoggerSingleton::Instance().setForeground(true);
    SystemLoggerSingleton::Instance().setThreshold(SystemLogInterface::Critical);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::ofstream file(directory + "/zentar.xml", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Xml xml("zentar.xml", "zentar.xsd");
    if (!xml.validate(directory))
        return 0;
    ZentarXmlConfiguration configuration(xml, SystemLoggerSingleton::Instance());
    std::string enable;
    configuration.readEnable(enable);
    configuration.countRoots();
    EthernetInterfaceConfiguration ethernet;
    AudioConfiguration audio;
    configuration.readSwitchConfiguration(ethernet, nullptr);
    configuration.readAudioConfiguration(audio);
    configuration.writeSwitchConfiguration(ethernet);
    configuration.writeAudioConfiguration(audio);
    return 0;
}
