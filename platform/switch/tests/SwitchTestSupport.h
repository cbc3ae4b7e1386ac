#pragma once

#include "framework/ThreadedApplication.h"
#include "framework/Xml.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

// A test application, and routing descriptions read from the fixtures or written by a test.
namespace SwitchTestSupport {

inline ThreadedApplication& application()
{
    static char name[] = "switch_tests";
    static char* argv[] = {name, nullptr};
    static ThreadedApplication instance(1, argv, "switch_tests");
    return instance;
}

inline std::string fixtures() { return std::string(ZENTAR_SWITCH_FIXTURES); }
inline std::string unitEtc() { return std::string(ZENTAR_ETC_DIRECTORY); }

// A description validated against the schema in its own directory.
inline std::unique_ptr<Xml> load(const std::string& directory, const std::string& file, const std::string& schema)
{
    auto xml = std::make_unique<Xml>(file, schema);
    EXPECT_TRUE(xml->validate(directory)) << xml->getLastError();
    return xml;
}

// A scratch directory holding one description and the permissive schema.
class ScratchDescription {
public:
    explicit ScratchDescription(const std::string& text)
    {
        char pattern[] = "/tmp/switch_tests.XXXXXX";
        _directory = mkdtemp(pattern);
        std::ofstream(_directory + "/routing.xml") << text;
        std::ifstream schema(fixtures() + "/permissive.xsd");
        std::ofstream(_directory + "/permissive.xsd") << schema.rdbuf();
    }
    ~ScratchDescription()
    {
        unlink((_directory + "/routing.xml").c_str());
        unlink((_directory + "/permissive.xsd").c_str());
        rmdir(_directory.c_str());
    }
    std::unique_ptr<Xml> load() const { return SwitchTestSupport::load(_directory, "routing.xml", "permissive.xsd"); }

private:
    std::string _directory;
};

}  // namespace SwitchTestSupport
