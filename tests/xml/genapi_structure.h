// Structural checks of a GenApi description: the order of the children of every node, unique node
// names and resolvable references. Each check returns one readable line per problem found.
#ifndef MORLO_TESTS_XML_GENAPI_STRUCTURE_H
#define MORLO_TESTS_XML_GENAPI_STRUCTURE_H

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

namespace genapi {

struct XmlDocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocDeleter>;

// Parses an XML text; on failure returns null and puts libxml2's message into `error`.
XmlDoc Parse(const std::string& text, const std::string& name, std::string* error);

// Element children of `node`, in document order (text and comments skipped).
std::vector<xmlNode*> ElementChildren(const xmlNode* node);

std::string ElementName(const xmlNode* node);
std::string Attribute(const xmlNode* node, const char* name);
std::string Text(const xmlNode* node);  // trimmed text content
// The text of the first child element called `child`, or "" if there is none.
std::string ChildText(const xmlNode* node, const char* child);

// The nodes of a description: the root's children (and those of `Group` elements), with the nodes
// nested in them (`EnumEntry`, an inline `IntSwissKnife`).
std::vector<xmlNode*> Nodes(const xmlNode* root);

// Children of every node in the order of the GenApi schema sequences.
std::vector<std::string> CheckChildOrder(const xmlNode* root);

// Every node name unique; every `p...` element names an existing node.
std::vector<std::string> CheckNamesAndReferences(const xmlNode* root);

}  // namespace genapi

#endif  // MORLO_TESTS_XML_GENAPI_STRUCTURE_H
