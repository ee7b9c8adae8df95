/*
 * Checks the structure of GenApi XML descriptions with libxml2 and returns each problem as a
 * readable string that names the element and its line. Nodes() collects every node under the root:
 * Group elements are flattened, and each enumeration's EnumEntry children and each register's
 * in-place IntSwissKnife are added as nodes too. CheckChildOrder looks up each node type in a
 * static table of schema child sequences and runs a greedy matcher over the node's child element
 * names. CheckNamesAndReferences requires unique names, with enumeration entries unique only
 * within their enumeration, and requires every pX reference outside Extension to name an existing
 * node.
 */
#include "genapi_structure.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <string_view>
#include <utility>

namespace genapi {
namespace {

// ---------------------------------------------------------------------------------------------
// The child sequences of the GenApi 1.1 schema, as data. A term accepts a run of children whose
// names it lists, between `min` and `max` of them, or (when `choice` is set) exactly one of several
// sub-sequences. Neighbouring terms never share a name, so a greedy left-to-right match is exact.

constexpr int kMany = INT_MAX;

// A term with a non-empty choice ignores names, min and max apart from min > 0, and matches
// exactly one of its alternative sequences.
struct Term {
  std::vector<std::string_view> names;
  int min = 0;
  int max = 1;
  std::vector<std::vector<Term>> choice;
};
using Sequence = std::vector<Term>;

// Opt allows zero or one child, One exactly one, Many any number, and OneOf requires one of its
// alternatives.
Term Opt(std::initializer_list<std::string_view> names) {
  return Term{names, 0, 1, {}};
}
Term One(std::initializer_list<std::string_view> names) {
  return Term{names, 1, 1, {}};
}
Term Many(std::initializer_list<std::string_view> names) {
  return Term{names, 0, kMany, {}};
}
Term OneOf(std::vector<Sequence> alternatives) {
  return Term{{}, 1, 1, std::move(alternatives)};
}

// Concatenates the sequences in order into one flat sequence of terms.
Sequence Join(std::initializer_list<Sequence> parts) {
  Sequence all;
  for (const Sequence& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The head every node starts with; nodes that are not registers may add pInvalidator to it.
Sequence CommonHead() {
  // These optional children must appear in this fixed order; only pError may repeat.
  return {Opt({"Extension"}),         Opt({"ToolTip"}),    Opt({"Description"}),
          Opt({"DisplayName"}),       Opt({"Visibility"}), Opt({"DocuURL"}),
          Opt({"IsDeprecated"}),      Opt({"EventID"}),    Opt({"pIsImplemented"}),
          Opt({"pIsAvailable"}),      Opt({"pIsLocked"}),  Opt({"pBlockPolling"}),
          Opt({"ImposedAccessMode"}), Many({"pError"}),    Opt({"pAlias"}),
          Opt({"pCastAlias"})};
}
// Non-register nodes take pInvalidator right after the common head. Register nodes take it later,
// after PollingTime, in RegisterNode.
Sequence NodeHead() {
  return Join({CommonHead(), {Many({"pInvalidator"})}});
}

// The value of an Integer or a Float.
Term NumericValue() {
  // Three forms, tried in this order: a literal Value; any number of pValueCopy then one pValue;
  // or pIndex, any mix of indexed values, then a required default.
  return OneOf({{One({"Value"})},
                {Many({"pValueCopy"}), One({"pValue"})},
                {One({"pIndex"}), Many({"ValueIndexed", "pValueIndexed"}),
                 One({"ValueDefault", "pValueDefault"})}});
}

// Address, IntSwissKnife, pAddress and pIndex may repeat in any mix. After them Length or pLength
// and pPort are required, and the type-specific tail comes last.
Sequence RegisterNode(const Sequence& tail) {
  return Join({CommonHead(),
               {Opt({"Streamable"}), Many({"Address", "IntSwissKnife", "pAddress", "pIndex"}),
                One({"Length", "pLength"}), Opt({"AccessMode"}), One({"pPort"}), Opt({"Cachable"}),
                Opt({"PollingTime"}), Many({"pInvalidator"})},
               tail});
}

// Built once on first use. The transparent comparator lets find take any string type without
// building a key.
const std::map<std::string, Sequence, std::less<>>& Grammar() {
  static const std::map<std::string, Sequence, std::less<>> grammar = {
      {"Category", Join({NodeHead(), {Many({"pFeature"})}})},
      {"Integer",
       Join({NodeHead(),
             {Opt({"Streamable"}), NumericValue(), Opt({"Min", "pMin"}), Opt({"Max", "pMax"}),
              Opt({"Inc", "pInc"}), Opt({"Unit"}), Opt({"Representation"}), Many({"pSelected"})}})},
      {"Float",
       Join({NodeHead(),
             {Opt({"Streamable"}), NumericValue(), Opt({"Min", "pMin"}), Opt({"Max", "pMax"}),
              Opt({"Inc", "pInc"}), Opt({"Unit"}), Opt({"Representation"}),
              Opt({"DisplayNotation"}), Opt({"DisplayPrecision"})}})},
      {"Boolean", Join({NodeHead(),
                        {Opt({"Streamable"}), One({"Value", "pValue"}), Opt({"OnValue"}),
                         Opt({"OffValue"}), Many({"pSelected"})}})},
      {"Enumeration", Join({NodeHead(),
                            {Opt({"Streamable"}), Many({"EnumEntry"}), One({"Value", "pValue"}),
                             Many({"pSelected"}), Opt({"PollingTime"})}})},
      {"EnumEntry",
       Join({NodeHead(), {One({"Value"}), Opt({"NumericValue"}), Opt({"IsSelfClearing"})}})},
      {"Command", Join({NodeHead(),
                        {One({"Value", "pValue"}), One({"CommandValue", "pCommandValue"}),
                         Opt({"PollingTime"})}})},
      {"String", Join({NodeHead(), {Opt({"Streamable"}), One({"Value", "pValue"})}})},
      {"IntSwissKnife",
       Join({NodeHead(),
             {Opt({"Streamable"}), Many({"pVariable"}), Many({"Constant"}), Many({"Expression"}),
              One({"Formula"}), Opt({"Unit"}), Opt({"Representation"})}})},
      {"Port",
       Join({NodeHead(),
             {Opt({"ChunkID", "pChunkID"}), Opt({"SwapEndianess"}), Opt({"CacheChunkData"})}})},
      {"IntReg", RegisterNode({Opt({"Sign"}), Opt({"Endianess"}), Opt({"Unit"}),
                               Opt({"Representation"}), Many({"pSelected"})})},
      {"FloatReg", RegisterNode({Opt({"Endianess"}), Opt({"Unit"}), Opt({"Representation"}),
                                 Opt({"DisplayNotation"}), Opt({"DisplayPrecision"})})},
      {"StringReg", RegisterNode({})},
  };
  return grammar;
}

struct MatchResult {
  bool ok;
  size_t pos;  // end of the match, or where it failed
  const Term* expected = nullptr;
};

// Walks the terms in order, each consuming as many matching names from pos as its max allows. For
// example, an Integer with children [Value, Min] has Value taken by the first alternative of
// NumericValue and Min by Opt({"Min", "pMin"}), so the result is {true, 2}.
MatchResult Match(const Sequence& sequence, const std::vector<std::string>& names, size_t pos) {
  for (const Term& term : sequence) {
    if (!term.choice.empty()) {
      bool matched = false;
      MatchResult furthest{false, pos, &term};  // the failure that got furthest, for the message
      for (const Sequence& alternative : term.choice) {
        MatchResult r = Match(alternative, names, pos);
        // An alternative is accepted only if it consumed at least one child, so an alternative
        // that matched nothing cannot satisfy a required choice.
        if (r.ok && r.pos > pos) {
          pos = r.pos;
          matched = true;
          break;
        }
        // Keeps the failure that reached furthest, since it gives the most precise message about
        // what was expected.
        if (!r.ok && r.pos > furthest.pos) furthest = r;
      }
      // If no alternative made progress, furthest is still the initial result pointing at the
      // choice term itself, so Describe prints the generic value text.
      if (!matched && term.min > 0) return furthest;
      continue;
    }
    int count = 0;
    // Matching is greedy; because neighbouring terms share no name, stopping at the first name
    // outside this term never takes a child the next term needed.
    while (pos < names.size() && count < term.max &&
           std::find(term.names.begin(), term.names.end(), names[pos]) != term.names.end()) {
      ++pos;
      ++count;
    }
    // A required term that is missing fails at the child where counting stopped. A Command without
    // CommandValue, for instance, reports "CommandValue or pCommandValue".
    if (count < term.min) return {false, pos, &term};
  }
  // Success does not mean every child was used: the caller must compare pos with the number of
  // children to catch leftovers.
  return {true, pos};
}

std::string Describe(const Term& term) {
  // NumericValue is the only choice term in the table, so one fixed wording covers it.
  if (!term.choice.empty()) return "a value (Value, pValue or pIndex with its indexed values)";
  std::string text;
  for (std::string_view name : term.names) {
    if (!text.empty()) text += " or ";
    text += name;
  }
  return text;
}

std::string NodeLabel(const xmlNode* node) {
  std::string name = Attribute(node, "Name");
  std::string label = "<" + ElementName(node);
  if (!name.empty()) label += " Name=\"" + name + "\"";
  label += "> (line " + std::to_string(xmlGetLineNo(node)) + ")";
  return label;
}

// MaskedIntReg, Register and StructReg count as registers here but have no entry in the table, so
// CheckChildOrder reports them as unknown types.
bool IsRegisterNode(std::string_view type) {
  return type == "IntReg" || type == "FloatReg" || type == "StringReg" || type == "MaskedIntReg" ||
         type == "Register" || type == "StructReg";
}

// Nodes written inside another node: the entries of an enumeration, and the IntSwissKnife that
// computes a register's address in place (which has no name of its own).
bool IsNestedNode(std::string_view parent, std::string_view child) {
  return (parent == "Enumeration" && child == "EnumEntry") ||
         (IsRegisterNode(parent) && child == "IntSwissKnife");
}

// Group elements are transparent and descended into. Nested nodes are taken from one level inside
// each node only.
void CollectNodes(const xmlNode* container, std::vector<xmlNode*>* out) {
  for (xmlNode* child : ElementChildren(container)) {
    const std::string name = ElementName(child);
    if (name == "Group") {
      CollectNodes(child, out);
      continue;
    }
    out->push_back(child);
    for (xmlNode* inner : ElementChildren(child))
      if (IsNestedNode(name, ElementName(inner))) out->push_back(inner);
  }
}

// A reference is any element named 'p' followed by an upper-case letter, such as pValue or
// pFeature. The walk goes into every child except Extension, so references inside nested entries
// and knives are found too.
void CollectReferences(const xmlNode* node, std::vector<const xmlNode*>* out) {
  for (xmlNode* child : ElementChildren(node)) {
    const std::string name = ElementName(child);
    if (name == "Extension") continue;  // free-form vendor content
    if (name.size() > 1 && name[0] == 'p' && name[1] >= 'A' && name[1] <= 'Z')
      out->push_back(child);
    CollectReferences(child, out);
  }
}

}  // namespace

// The last error is reset first so that a stale libxml2 error is never reported. Network access is
// refused and error printing is suppressed, so the message only reaches the caller through error,
// which may be null.
XmlDoc Parse(const std::string& text, const std::string& name, std::string* error) {
  xmlResetLastError();
  XmlDoc doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), name.c_str(), nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (doc == nullptr && error != nullptr) {
    const xmlError* last = xmlGetLastError();
    *error = last != nullptr && last->message != nullptr ? last->message : "unknown parse error";
  }
  return doc;
}

// Skips text, comment and other non-element nodes, keeping the elements in document order.
std::vector<xmlNode*> ElementChildren(const xmlNode* node) {
  std::vector<xmlNode*> children;
  for (xmlNode* child = node->children; child != nullptr; child = child->next)
    if (child->type == XML_ELEMENT_NODE) children.push_back(child);
  return children;
}

std::string ElementName(const xmlNode* node) {
  return reinterpret_cast<const char*>(node->name);
}

// Returns "" both for a missing attribute and for an empty one. The copy is taken before xmlFree
// releases the string that xmlGetProp allocated.
std::string Attribute(const xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (value == nullptr) return "";
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

// xmlNodeGetContent joins all descendant text. Only spaces, tabs, CR and LF are trimmed from the
// ends, so "\n  Width \n" becomes "Width".
std::string Text(const xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Uses the first child with that name. A missing child and an empty one both give "".
std::string ChildText(const xmlNode* node, const char* child) {
  for (xmlNode* element : ElementChildren(node))
    if (ElementName(element) == child) return Text(element);
  return "";
}

std::vector<xmlNode*> Nodes(const xmlNode* root) {
  std::vector<xmlNode*> nodes;
  CollectNodes(root, &nodes);
  return nodes;
}

// Only nodes gathered below the root are checked, never the root element itself.
std::vector<std::string> CheckChildOrder(const xmlNode* root) {
  std::vector<std::string> problems;
  for (const xmlNode* node : Nodes(root)) {
    const auto rule = Grammar().find(ElementName(node));
    if (rule == Grammar().end()) {
      problems.push_back(NodeLabel(node) + ": no child order is known for this node type");
      continue;
    }
    std::vector<std::string> names;
    for (const xmlNode* child : ElementChildren(node)) names.push_back(ElementName(child));
    const MatchResult r = Match(rule->second, names, 0);
    if (r.ok && r.pos == names.size()) continue;
    std::string found = r.pos < names.size() ? "'" + names[r.pos] + "'" : "the end of the node";
    // A failed match names the missing term. A complete match with children left over names the
    // first leftover by its 1-based position: a Category with [pFeature, ToolTip] stops at pos 1
    // and reports 'ToolTip' as child 2.
    if (!r.ok)
      problems.push_back(NodeLabel(node) + ": expected " + Describe(*r.expected) + ", found " +
                         found);
    else
      problems.push_back(NodeLabel(node) + ": child " + found + " (child " +
                         std::to_string(r.pos + 1) + ") is out of place or not allowed here");
  }
  return problems;
}

// names holds ordinary node names, entries holds (enumeration, entry name) pairs, and entry_names
// holds every entry name, for the check against node names.
std::vector<std::string> CheckNamesAndReferences(const xmlNode* root) {
  std::vector<std::string> problems;
  std::set<std::string> names;
  // An enumeration's entries are named within it (the schema keys no EnumEntry by name): SFNC's
  // UserSetSelector and UserSetDefault offer the same entries. An entry name is unique within its
  // enumeration and names no other node.
  std::set<std::pair<const xmlNode*, std::string>> entries;
  std::set<std::string> entry_names;
  for (const xmlNode* node : Nodes(root)) {
    const std::string name = Attribute(node, "Name");
    // A register's nested IntSwissKnife has no name and cannot be referenced, so it is skipped.
    if (IsNestedNode(ElementName(node->parent), ElementName(node)) &&
        ElementName(node) == "IntSwissKnife")
      continue;
    const bool entry = ElementName(node) == "EnumEntry";
    if (name.empty())
      problems.push_back(NodeLabel(node) + ": node without a Name");
    else if (entry ? !entries.emplace(node->parent, name).second || names.count(name) != 0
                   : !names.insert(name).second || entry_names.count(name) != 0)
      problems.push_back(NodeLabel(node) + ": the name \"" + name + "\" is used twice");
    if (entry) entry_names.insert(name);
  }
  std::vector<const xmlNode*> references;
  CollectReferences(root, &references);
  for (const xmlNode* reference : references) {
    // Only ordinary node names can be targets, so a reference whose text is an enumeration entry's
    // name is reported.
    const std::string target = Text(reference);
    if (names.count(target) == 0)
      problems.push_back("<" + ElementName(reference) + "> on line " +
                         std::to_string(xmlGetLineNo(reference)) + " refers to \"" + target +
                         "\", which is no node of this description");
  }
  return problems;
}

}  // namespace genapi
