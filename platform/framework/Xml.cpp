/*
 * Wraps libxml2 to read an XML file, validate it against its schema, query it with XPath and write
 * it back atomically. A document gets in only through validate, which reads only regular files,
 * gathers libxml2's messages through a temporary structured error handler, and swaps the document
 * in only on success. find and saveXmlFile then work on that held document. removeInterruptedSaves
 * deletes the temporary files that an interrupted saveXmlFile leaves behind.
 */
#include "framework/Xml.h"

#include "framework/SystemLoggerSingleton.h"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

XmlNodeSet::~XmlNodeSet()
{
    if (_result)
        xmlXPathFreeObject(_result);
}

// Moving leaves the source null, so only one object frees the XPath result.
XmlNodeSet::XmlNodeSet(XmlNodeSet&& other) noexcept : _result(other._result) { other._result = nullptr; }

XmlNodeSet& XmlNodeSet::operator=(XmlNodeSet&& other) noexcept
{
    if (this != &other) {
        // The held result is freed before another one is taken over, so assignment does not leak
        // it.
        if (_result)
            xmlXPathFreeObject(_result);
        _result = other._result;
        other._result = nullptr;
    }
    return *this;
}

xmlNodeSetPtr XmlNodeSet::get() const { return _result ? _result->nodesetval : nullptr; }

int XmlNodeSet::size() const
{
    xmlNodeSetPtr nodes = get();
    return nodes ? nodes->nodeNr : 0;
}

xmlNodePtr XmlNodeSet::operator[](int index) const
{
    // The bound is size(), which is 0 when there is no result or no node set, so any index then
    // gives null.
    if (index < 0 || index >= size())
        return nullptr;
    return get()->nodeTab[index];
}

namespace {
void initialiseLibxml()
{
    static std::once_flag once;
    // The parser is initialised once per process, however many Xml objects are built and from
    // however many threads.
    std::call_once(once, [] { xmlInitParser(); });
}

// Collects libxml2's messages of one operation instead of letting them reach standard error.
class ErrorCollector {
public:
    // Routes libxml2's structured errors to this object while it lives. The destructor clears the
    // handler rather than restoring any earlier one.
    ErrorCollector() { xmlSetStructuredErrorFunc(this, &ErrorCollector::collect); }
    ~ErrorCollector() { xmlSetStructuredErrorFunc(nullptr, nullptr); }

    static void collect(void* context, xmlErrorPtr error)
    {
        auto* self = static_cast<ErrorCollector*>(context);
        std::string where = error->file ? error->file : "";
        if (error->line > 0)
            where += ":" + std::to_string(error->line);
        std::string message = error->message ? error->message : "unknown error";
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        self->text += (where.empty() ? "" : where + ": ") + message + "\n";
    }

    std::string text;
};

std::string join(const std::string& directory, const std::string& file)
{
    // An empty directory leaves the file name as given, relative to the working directory. Both
    // "conf" and "conf/" give "conf/x.xml".
    if (directory.empty())
        return file;
    return directory.back() == '/' ? directory + file : directory + "/" + file;
}

// Reading a FIFO would block until a writer comes, and a device may never end: only a regular
// file is read. Opened without blocking, then checked on the descriptor, so nothing can be
// swapped in between.
xmlDocPtr readRegularFile(const std::string& path, std::string& errors)
{
    // O_NONBLOCK keeps open from waiting for a FIFO's writer, O_NOCTTY keeps a terminal from
    // becoming the controlling one, and O_CLOEXEC keeps the descriptor out of child processes.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        errors += path + ": cannot be opened: " + strerror(errno) + "\n";
        return nullptr;
    }
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        errors += path + ": is not a regular file\n";
        return nullptr;
    }
    // XML_PARSE_NONET stops the parser fetching anything over the network. The descriptor is
    // closed here whether parsing worked or not.
    xmlDocPtr document = xmlReadFd(descriptor, path.c_str(), nullptr, XML_PARSE_NONET);
    ::close(descriptor);
    return document;
}

// mkstemp's suffix: six letters or digits.
bool isTemporarySuffix(const std::string& suffix)
{
    // For example, "config.xml.a1B2c3" has the suffix "a1B2c3" and passes, while "config.xml.bak"
    // does not.
    return suffix.size() == 6 &&
           std::all_of(suffix.begin(), suffix.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

bool writeAll(int descriptor, const char* data, size_t length)
{
    while (length > 0) {
        // write may take only part of the buffer. The loop advances by what was written, retries
        // when a signal interrupts it, and fails on any other error.
        ssize_t written = ::write(descriptor, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}
}  // namespace

Xml::Xml(const std::string& fileName, const std::string& schemaFileName)
    : _fileName(fileName), _schemaFileName(schemaFileName)
{
    initialiseLibxml();
}

Xml::~Xml()
{
    if (_document)
        xmlFreeDoc(_document);
}

bool Xml::validate(const std::string& directory)
{
    const std::string filePath = join(directory, _fileName);
    const std::string schemaPath = join(directory, _schemaFileName);
    ErrorCollector errors;
    // Cleared first, so it is empty after a successful validate.
    _lastError.clear();

    xmlDocPtr document = readRegularFile(filePath, errors.text);
    bool valid = false;
    if (document) {
        // The schema is loaded anew on each call and freed before returning, in the reverse order
        // of creation.
        xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(schemaPath.c_str());
        xmlSchemaPtr schema = parser ? xmlSchemaParse(parser) : nullptr;
        xmlSchemaValidCtxtPtr validator = schema ? xmlSchemaNewValidCtxt(schema) : nullptr;
        if (validator)
            valid = xmlSchemaValidateDoc(validator, document) == 0;
        else
            errors.text += schemaPath + ": schema cannot be used\n";
        if (validator)
            xmlSchemaFreeValidCtxt(validator);
        if (schema)
            xmlSchemaFree(schema);
        if (parser)
            xmlSchemaFreeParserCtxt(parser);
    } else if (errors.text.empty()) {
        // A failed read that gave no message of its own still leaves a line in the log and in
        // getLastError.
        errors.text = filePath + ": cannot be read\n";
    }

    // On failure the held document is untouched, and the newly parsed one, if any, is freed.
    if (!valid) {
        _lastError = errors.text;
        SystemLoggerSingleton::Instance().error("Xml::validate %s against %s failed:\n%s", filePath.c_str(),
                                                schemaPath.c_str(), _lastError.c_str());
        if (document)
            xmlFreeDoc(document);
        return false;
    }
    // The earlier document is freed only at this point, so nodes from earlier find results are
    // invalid after a successful validate.
    if (_document)
        xmlFreeDoc(_document);
    _document = document;
    return true;
}

XmlNodeSet Xml::find(const std::string& xpath) const
{
    if (!_document)
        return XmlNodeSet();
    // Gathers the compile messages of a bad expression for the log line below.
    ErrorCollector errors;
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(xmlXPathNewContext(_document),
                                                                             &xmlXPathFreeContext);
    if (!context)
        return XmlNodeSet();
    xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context.get());
    if (!result) {
        SystemLoggerSingleton::Instance().error("Xml::find bad XPath \"%s\": %s", xpath.c_str(), errors.text.c_str());
        return XmlNodeSet();
    }
    // An expression that yields a number, string or boolean, such as "count(//a)", gives an empty
    // set rather than its value.
    if (result->type != XPATH_NODESET) {
        xmlXPathFreeObject(result);
        return XmlNodeSet();
    }
    return XmlNodeSet(result);
}

bool Xml::saveXmlFile(const std::string& directory)
{
    if (!_document)
        return false;
    const std::string path = join(directory, _fileName);
    std::string temporary = path + ".XXXXXX";

    xmlChar* text = nullptr;
    int length = 0;
    // Format 1 indents the output. libxml2 allocates the text, and textOwner frees it on every
    // return.
    xmlDocDumpFormatMemoryEnc(_document, &text, &length, "UTF-8", 1);
    if (!text)
        return false;
    std::unique_ptr<xmlChar, void (*)(void*)> textOwner(text, xmlFree);

    // mkstemp fills in the six X's in place and creates the file next to the target, so the rename
    // stays within one directory.
    int descriptor = mkstemp(&temporary[0]);
    if (descriptor < 0) {
        SystemLoggerSingleton::Instance().error("Xml::saveXmlFile cannot create %s: %s\n", temporary.c_str(),
                                                strerror(errno));
        return false;
    }
    struct stat old;
    // The new file takes the old file's permission bits, or 0644 when there is no old file yet.
    fchmod(descriptor, stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    // fsync comes before rename so the data is on disk before the name points at it. Otherwise a
    // crash could leave the file's name on empty or partial contents.
    bool written = writeAll(descriptor, reinterpret_cast<const char*>(text), static_cast<size_t>(length)) &&
                   fsync(descriptor) == 0;
    // close is tried even after a failed write, and a failed close also counts as a failed save.
    written = (::close(descriptor) == 0) && written;
    // On any failure the temporary file is unlinked and the old file stays as it was.
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        SystemLoggerSingleton::Instance().error("Xml::saveXmlFile cannot write %s: %s\n", path.c_str(),
                                                strerror(errno));
        unlink(temporary.c_str());
        return false;
    }
    // The rename itself must reach the disk before we call the save done.
    int directoryDescriptor = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY);
    // A directory that cannot be opened or synced is not reported; the save still counts as done.
    if (directoryDescriptor >= 0) {
        fsync(directoryDescriptor);
        ::close(directoryDescriptor);
    }
    return true;
}

std::vector<std::string> Xml::removeInterruptedSaves(const std::string& directory) const
{
    std::vector<std::string> removed;
    // closedir runs on every return through the unique_ptr.
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(directory.empty() ? "." : directory.c_str()), &closedir);
    if (!listing)
        return removed;
    const std::string prefix = _fileName + ".";
    while (dirent* entry = readdir(listing.get())) {
        const std::string name = entry->d_name;
        // The only candidates are names made of this file's name, a dot and a six-character
        // suffix, such as "settings.xml.Ab12Cd".
        if (name.compare(0, prefix.size(), prefix) != 0 || !isTemporarySuffix(name.substr(prefix.size())))
            continue;
        const std::string path = join(directory, name);
        struct stat status;
        // lstat is used instead of stat, so a symbolic link with a matching name is skipped rather
        // than followed. Directories and other non-regular entries are skipped too.
        if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        // A name is reported only when its unlink succeeded.
        if (unlink(path.c_str()) == 0)
            removed.push_back(name);
    }
    return removed;
}
