/*
 * Tests the Xml wrapper against real files in a fresh temporary directory, which SetUp fills with
 * a schema and a valid document and TearDown empties and removes. Each test builds Xml from names
 * relative to that directory and calls validate(directory) first, because find and saveXmlFile act
 * on the document that validate has read. The tests then check node lookup, refusal of bad files
 * while the old document is kept, and saves that are whole or absent. They also check cleanup with
 * removeInterruptedSaves. Two tests fork a child process: one kills saves part way through, and
 * one keeps a read of a FIFO from hanging the test run.
 */
#include "framework/LogCapture.h"
#include "framework/Xml.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <libxml/tree.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A zentar root holding one or more audio elements, each with a required unsigned samplerate. The
// failure cases below depend on this: "fast" is not unsignedInt, an audio without samplerate is
// refused, and a root named other is unknown.
const char* schema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="zentar">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="audio" maxOccurs="unbounded">
          <xs:complexType><xs:attribute name="samplerate" type="xs:unsignedInt" use="required"/></xs:complexType>
        </xs:element>
      </xs:sequence>
      <xs:attribute name="enable" type="xs:string"/>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

class XmlFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the six X's in place, so the name must be a writable array.
        char name[] = "/tmp/xmltestXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(name));
        _directory = name;
        write("test.xsd", schema);
        // Two audio elements, the second at 48000, which is what ValidatesAndFindsNodes reads back
        // at index 1.
        write("test.xml", "<zentar enable=\"yes\"><audio samplerate=\"96000\"/><audio samplerate=\"48000\"/></zentar>\n");
    }
    void TearDown() override
    {
        // Only names that files() lists are unlinked, and rmdir fails on a directory that still
        // holds anything, so a test that makes a subdirectory must remove it itself.
        for (const std::string& file : files())
            unlink((_directory + "/" + file).c_str());
        rmdir(_directory.c_str());
    }
    void write(const std::string& file, const std::string& text)
    {
        // ofstream truncates, so each write replaces the whole file; tests use this to change
        // test.xml under an Xml that already holds a document.
        std::ofstream out(_directory + "/" + file);
        out << text;
    }
    std::string read(const std::string& file)
    {
        std::ifstream in(_directory + "/" + file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The names are sorted so that tests can compare them with a literal vector in alphabetical
    // order; the leading-dot check also drops "." and "..".
    std::vector<std::string> files()
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir(_directory.c_str())) {
            while (dirent* entry = readdir(dir))
                if (entry->d_name[0] != '.')
                    names.push_back(entry->d_name);
            closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string _directory;
};

std::string attribute(xmlNodePtr node, const char* name)
{
    // xmlGetProp returns a copy that the caller frees; a missing attribute becomes an empty string
    // here.
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<char*>(value) : "";
    xmlFree(value);
    return text;
}

TEST_F(XmlFiles, ValidatesAndFindsNodes)
{
    Xml xml("test.xml", "test.xsd");
    EXPECT_EQ(0, xml.find("//audio").size());  // nothing before a document is read
    ASSERT_TRUE(xml.validate(_directory));
    XmlNodeSet audio = xml.find("//audio");
    ASSERT_EQ(2, audio.size());
    EXPECT_EQ("48000", attribute(audio[1], "samplerate"));
    // Indices past either end of the node set give null instead of failing.
    EXPECT_EQ(nullptr, audio[2]);
    EXPECT_EQ(nullptr, audio[-1]);
    EXPECT_EQ(1, xml.find("/zentar").size());
    EXPECT_EQ(0, xml.find("//hardware/lcd").size());
    // count() evaluates to a number, not a node set, so find has no nodes to return.
    EXPECT_EQ(0, xml.find("count(//audio)").size());  // not a node set
    LogCapture log;
    EXPECT_EQ(0, xml.find("//[").size());
    EXPECT_TRUE(log.mentions("Xml::find bad XPath \"//[\""));
    EXPECT_EQ("test.xml", xml.getXmlFileName());
}

// For each bad text, validate fails, the error names the reason, and the document read before
// stays held with its two audio nodes. The empty and unclosed texts fail to parse before any
// schema check, so their error names the file instead.
TEST_F(XmlFiles, RefusesFilesThatFailTheirSchemaAndKeepsTheDocumentHeld)
{
    Xml xml("test.xml", "test.xsd");
    ASSERT_TRUE(xml.validate(_directory));
    struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"<zentar><audio samplerate=\"fast\"/></zentar>", "samplerate"},
        {"<zentar><audio/></zentar>", "samplerate"},
        {"<zentar/><zentar/>", "Extra content"},
        {"", "test.xml"},
        {"<zentar><audio samplerate=\"1\"/>", "test.xml"},
        {"<other/>", "other"},
    };
    for (const auto& c : cases) {
        write("test.xml", c.text);
        LogCapture log;
        EXPECT_FALSE(xml.validate(_directory)) << c.text;
        EXPECT_NE(std::string::npos, xml.getLastError().find(c.reason)) << c.text << ": " << xml.getLastError();
        EXPECT_TRUE(log.mentions("Xml::validate")) << c.text;
        EXPECT_EQ(2, xml.find("//audio").size());
    }
    Xml missing("absent.xml", "test.xsd");
    EXPECT_FALSE(missing.validate(_directory));
    Xml badSchema("test.xml", "absent.xsd");
    // test.xml is made valid again so that only the absent schema can make this validate fail.
    write("test.xml", "<zentar><audio samplerate=\"1\"/></zentar>");
    EXPECT_FALSE(badSchema.validate(_directory));
}

TEST_F(XmlFiles, SaveReplacesTheFileWholeAndLeavesNoTemporaryFile)
{
    Xml xml("test.xml", "test.xsd");
    ASSERT_TRUE(xml.validate(_directory));
    // An unusual mode set before the save, so that the check below shows the saved file keeps the
    // permission bits of the one it replaces.
    chmod((_directory + "/test.xml").c_str(), 0640);
    // find returns the live nodes of the held document, so changing one here changes what
    // saveXmlFile writes.
    xmlSetProp(xml.find("//audio")[0], BAD_CAST "samplerate", BAD_CAST "44100");
    ASSERT_TRUE(xml.saveXmlFile(_directory));
    EXPECT_EQ((std::vector<std::string>{"test.xml", "test.xsd"}), files());
    struct stat status;
    ASSERT_EQ(0, stat((_directory + "/test.xml").c_str(), &status));
    EXPECT_EQ(0640u, status.st_mode & 07777);

    // A second Xml reads from disk, so the new value proves the save reached the file.
    Xml reread("test.xml", "test.xsd");
    ASSERT_TRUE(reread.validate(_directory));
    EXPECT_EQ("44100", attribute(reread.find("//audio")[0], "samplerate"));
}

TEST_F(XmlFiles, AFailedSaveReportsFalseAndLeavesTheOldFile)
{
    Xml xml("test.xml", "test.xsd");
    Xml empty("test.xml", "test.xsd");
    // An Xml that has read nothing has no document to save.
    EXPECT_FALSE(empty.saveXmlFile(_directory));  // nothing read yet
    ASSERT_TRUE(xml.validate(_directory));
    std::string before = read("test.xml");
    LogCapture log;
    EXPECT_FALSE(xml.saveXmlFile(_directory + "/no/such/dir"));
    EXPECT_TRUE(log.mentions("Xml::saveXmlFile cannot create"));
    // The failed save must leave the existing file byte for byte, with no stray file beside it.
    EXPECT_EQ(before, read("test.xml"));
    EXPECT_EQ((std::vector<std::string>{"test.xml", "test.xsd"}), files());
}

TEST_F(XmlFiles, AProcessKilledWhileSavingLeavesTheOldOrTheNewFileWhole)
{
    Xml xml("test.xml", "test.xsd");
    ASSERT_TRUE(xml.validate(_directory));
    // A large document makes each save take long enough to be caught in the middle.
    for (int i = 0; i < 2000; ++i)
        xmlNewChild(xmlDocGetRootElement(xml.getDocument()), nullptr, BAD_CAST "audio", nullptr);
    // The 2000 added children have no attribute yet; this gives every element samplerate 48000, so
    // the document meets the schema with 2002 audio elements.
    for (xmlNodePtr node = xmlDocGetRootElement(xml.getDocument())->children; node; node = node->next)
        if (node->type == XML_ELEMENT_NODE)
            xmlSetProp(node, BAD_CAST "samplerate", BAD_CAST "48000");
    ASSERT_TRUE(xml.saveXmlFile(_directory));
    const std::string old = read("test.xml");
    // The document in memory now says 96000 everywhere, so any file with 48000 in it is either the
    // old file whole or a mix of the two versions.
    for (xmlNodePtr node = xmlDocGetRootElement(xml.getDocument())->children; node; node = node->next)
        if (node->type == XML_ELEMENT_NODE)
            xmlSetProp(node, BAD_CAST "samplerate", BAD_CAST "96000");

    // Twenty rounds; round r kills its child after 1 ms + r × 0.5 ms, from 1 ms up to 10.5 ms, so
    // that the kills land at different points of a save.
    for (int round = 0; round < 20; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child saves its forked copy of the document in an endless loop and never returns
        // into the test framework; only SIGKILL ends it.
        if (child == 0) {
            for (;;)
                xml.saveXmlFile(_directory);
        }
        usleep(1000 + round * 500);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);

        std::string text = read("test.xml");
        // Either the old text exactly or none of the old value at all: a file holding both
        // versions fails here.
        EXPECT_TRUE(text == old || text.find("samplerate=\"48000\"") == std::string::npos) << "round " << round;
        Xml reread("test.xml", "test.xsd");
        EXPECT_TRUE(reread.validate(_directory)) << "round " << round;
        EXPECT_EQ(2002, reread.find("//audio").size()) << "round " << round;
    }

    // What the killed saves left behind goes at the next start; nothing else does.
    write("test.xml.rejected-1", "kept");
    // Names that look like leftovers but are not this file's: a rejected copy, a backup, another
    // file's suffix, and a directory with a six-character suffix. Only entries starting with
    // "test.xml." may be removed, and all of these must remain.
    write("test.xml.bak", "kept");
    write("other.xml.Ab12Cd", "kept");
    mkdir((_directory + "/test.xml.Zz99zz").c_str(), 0755);
    std::vector<std::string> removed = xml.removeInterruptedSaves(_directory);
    // The directory goes before TearDown, whose unlink cannot remove it.
    rmdir((_directory + "/test.xml.Zz99zz").c_str());
    for (const std::string& name : removed)
        EXPECT_EQ("test.xml.", name.substr(0, 9)) << name;
    EXPECT_EQ((std::vector<std::string>{"other.xml.Ab12Cd", "test.xml", "test.xml.bak", "test.xml.rejected-1",
                                        "test.xsd"}),
              files());
}

TEST_F(XmlFiles, AFileThatIsNotARegularFileIsRefusedWithoutReadingIt)
{
    unlink((_directory + "/test.xml").c_str());
    ASSERT_EQ(0, mkfifo((_directory + "/test.xml").c_str(), 0644));
    // In a child: reading a FIFO without a writer would block for ever.
    pid_t child = fork();
    // With a FIFO and no writer, the open would block, so the Xml runs in a child; its exit status
    // is 0 only when validate refused with the expected message.
    ASSERT_GE(child, 0);
    if (child == 0) {
        Xml xml("test.xml", "test.xsd");
        bool refused = !xml.validate(_directory) && xml.getLastError().find("is not a regular file") != std::string::npos;
        _exit(refused ? 0 : 1);
    }
    int status = -1;
    pid_t ended = 0;
    // Polls up to 1000 times at 10 ms, about ten seconds, before treating the child as blocked and
    // killing it.
    for (int i = 0; i < 1000 && (ended = waitpid(child, &status, WNOHANG)) == 0; ++i)
        usleep(10000);
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "validate blocked on a FIFO";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
