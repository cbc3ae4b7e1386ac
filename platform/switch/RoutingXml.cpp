/*
 * Helpers over libxml2 trees that read the attributes and child elements of the routing
 * description. Any problem becomes a std::runtime_error naming the caller, the file and the
 * element's path.
 */
#include "switch/RoutingXml.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace RoutingXml {

std::string path(xmlNodePtr node)
{
    if (!node)
        return "(none)";
    xmlChar* text = xmlGetNodePath(node);
    std::string result = text ? reinterpret_cast<const char*>(text) : "(unknown)";
    // libxml2 allocates the path, so it is copied into a std::string before xmlFree.
    xmlFree(text);
    return result;
}

std::vector<xmlNodePtr> children(xmlNodePtr node, const std::string& name)
{
    std::vector<xmlNodePtr> found;
    if (!node)
        return found;
    for (xmlNodePtr child = node->children; child; child = child->next) {
        // Only direct element children with exactly this name are kept, in document order; text
        // and comment nodes are skipped.
        if (child->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(child->name))
            found.push_back(child);
    }
    return found;
}

std::optional<std::string> attribute(xmlNodePtr node, const std::string& name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name.c_str()));
    if (!value)
        return std::nullopt;
    std::string text = reinterpret_cast<const char*>(value);
    xmlFree(value);
    return text;
}

void fail(const Xml& xml, xmlNodePtr node, const std::string& where, const std::string& problem)
{
    throw std::runtime_error(where + " " + xml.getXmlFileName() + " " + path(node) + ": " + problem);
}

std::optional<unsigned> optionalNumber(const Xml& xml, xmlNodePtr node, const std::string& name,
                                       const std::string& where)
{
    std::optional<std::string> text = attribute(node, name);
    if (!text)
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hexadecimal and, through a leading 0, octal, so "010" reads as 8.
    unsigned long value = std::strtoul(text->c_str(), &end, 0);
    // Rejects empty text, trailing characters such as "12a", out-of-range values and a leading
    // minus, which strtoul would otherwise wrap to a large number.
    if (text->empty() || *end != '\0' || errno != 0 || value > 0xFFFFFFFFul || text->front() == '-')
        fail(xml, node, where, "attribute " + name + "=\"" + *text + "\" is not a number");
    return static_cast<unsigned>(value);
}

unsigned number(const Xml& xml, xmlNodePtr node, const std::string& name, const std::string& where)
{
    std::optional<unsigned> value = optionalNumber(xml, node, name, where);
    if (!value)
        fail(xml, node, where, "attribute " + name + " is missing");
    return *value;
}

xmlNodePtr single(const Xml& xml, const std::string& query, const std::string& where)
{
    XmlNodeSet nodes = xml.find(query);
    // A query that matches several nodes is reported at the second match.
    if (nodes.size() > 1)
        fail(xml, nodes[1], where, "more than one element for " + query);
    return nodes[0];
}

xmlNodePtr root(const Xml& xml, const std::string& where)
{
    xmlDocPtr document = xml.getDocument();
    xmlNodePtr node = document ? xmlDocGetRootElement(document) : nullptr;
    // Fails both when no document is loaded and when the document has no root element.
    if (!node)
        throw std::runtime_error(where + " " + xml.getXmlFileName() + ": no routing description loaded");
    return node;
}

}  // namespace RoutingXml
