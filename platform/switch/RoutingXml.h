#pragma once

#include "framework/Xml.h"

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <vector>

// Reading the routing description: attributes, child elements and errors that name the file
// and the element.
namespace RoutingXml {

// "/routing/switches/switch[2]".
std::string path(xmlNodePtr node);
std::vector<xmlNodePtr> children(xmlNodePtr node, const std::string& name);
std::optional<std::string> attribute(xmlNodePtr node, const std::string& name);
// The attribute as a number (decimal, or hexadecimal with 0x); throws when missing or not a
// number.
unsigned number(const Xml& xml, xmlNodePtr node, const std::string& name, const std::string& where);
std::optional<unsigned> optionalNumber(const Xml& xml, xmlNodePtr node, const std::string& name,
                                       const std::string& where);
// The one element an XPath query finds, or null; throws when it finds several.
xmlNodePtr single(const Xml& xml, const std::string& query, const std::string& where);
// The document's root; throws when the description holds no document.
xmlNodePtr root(const Xml& xml, const std::string& where);
[[noreturn]] void fail(const Xml& xml, xmlNodePtr node, const std::string& where, const std::string& problem);

}  // namespace RoutingXml
