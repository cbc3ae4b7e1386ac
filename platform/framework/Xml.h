#pragma once

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <string>
#include <vector>

// The nodes an XPath query found; owns libxml2's result. Nodes stay valid while the document
// does.
class XmlNodeSet {
public:
    XmlNodeSet() = default;
    explicit XmlNodeSet(xmlXPathObjectPtr result) : _result(result) {}
    ~XmlNodeSet();
    XmlNodeSet(XmlNodeSet&& other) noexcept;
    XmlNodeSet& operator=(XmlNodeSet&& other) noexcept;
    XmlNodeSet(const XmlNodeSet&) = delete;
    XmlNodeSet& operator=(const XmlNodeSet&) = delete;

    int size() const;
    // Null outside 0 .. size() - 1.
    xmlNodePtr operator[](int index) const;
    // libxml2's node set; null when nothing was found.
    xmlNodeSetPtr get() const;

private:
    xmlXPathObjectPtr _result = nullptr;
};

// An XML file with its schema: validated and read in a directory, saved atomically.
class Xml {
public:
    Xml(const std::string& fileName, const std::string& schemaFileName);
    ~Xml();
    Xml(const Xml&) = delete;
    Xml& operator=(const Xml&) = delete;

    // Reads directory/file and validates it against directory/schema. On success the document
    // replaces the one held; on failure the one held stays and the reasons are logged. A file
    // that is not a regular file (a FIFO, a device, a directory) is refused without reading it.
    bool validate(const std::string& directory);
    // Evaluates an XPath expression on the document held; empty without a document or for an
    // expression that does not compile.
    XmlNodeSet find(const std::string& xpath) const;
    // Writes the document to directory/file through a temporary file in the same directory,
    // fsynced and renamed over the old file: the file is always either the old or the new one.
    bool saveXmlFile(const std::string& directory);
    // Removes the temporary files that saves of this file interrupted by a crash or power loss
    // left in directory (regular files named like saveXmlFile's, nothing else); gives their names.
    std::vector<std::string> removeInterruptedSaves(const std::string& directory) const;

    const std::string& getXmlFileName() const { return _fileName; }
    const std::string& getXsdFileName() const { return _schemaFileName; }
    xmlDocPtr getDocument() const { return _document; }
    // The libxml2 messages of the last failed validate, one per line.
    const std::string& getLastError() const { return _lastError; }

private:
    std::string _fileName;
    std::string _schemaFileName;
    xmlDocPtr _document = nullptr;
    std::string _lastError;
};
