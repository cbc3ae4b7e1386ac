#pragma once

#include "framework/ThreadedApplication.h"
#include "framework/Xml.h"
#include "switch/PhyManager.h"
#include "switch/SwitchManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace PortsTestSupport {

// The application the managers of a test log through.
inline ThreadedApplication& application()
{
    static char name[] = "zentar_tests";
    static char* argv[] = {name, nullptr};
    static ThreadedApplication instance(1, argv, "zentar_tests");
    return instance;
}

// The unit's own XML files (the test target defines the directory).
inline std::string unitEtc() { return ZENTAR_ETC_DIRECTORY; }

// A routing description (the unit's own by default) with the switch and PHY managers an audio
// manager is built on, all in test mode.
struct Unit {
    explicit Unit(const std::string& directory = unitEtc(), const std::string& file = "routing.xml",
                  const std::string& schema = "routing.xsd")
        : routing(file, schema)
    {
        EXPECT_TRUE(routing.validate(directory)) << routing.getLastError();
        switches = std::make_unique<SwitchManager>(application(), routing, true, true);
        phys = std::make_unique<PhyManager>(application(), routing, true);
    }
    Xml routing;
    std::unique_ptr<SwitchManager> switches;
    std::unique_ptr<PhyManager> phys;
};

// A copy of a fixture, changed by the test, in a scratch directory with the unit's schema.
class ScratchCopy {
public:
    ScratchCopy(const std::string& source, const std::string& from, const std::string& to,
                const std::string& schemaSource)
    {
        char pattern[] = "/tmp/zentar_tests.XXXXXX";
        _directory = mkdtemp(pattern);
        std::ifstream in(source);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t at = text.find(from);
        EXPECT_NE(std::string::npos, at) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        std::ofstream(_directory + "/routing.xml") << text;
        std::ifstream schema(schemaSource);
        std::ofstream(_directory + "/routing.xsd") << schema.rdbuf();
    }
    ~ScratchCopy()
    {
        unlink((_directory + "/routing.xml").c_str());
        unlink((_directory + "/routing.xsd").c_str());
        rmdir(_directory.c_str());
    }
    const std::string& directory() const { return _directory; }

private:
    std::string _directory;
};

}  // namespace PortsTestSupport
