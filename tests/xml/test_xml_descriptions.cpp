// Every GenApi description in camera/xml: well-formed, children in schema order, unique names,
// resolvable references, and accepted by Aravis with every feature of its Root category present.
#include <arv.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "genapi_structure.h"

namespace {

namespace fs = std::filesystem;

// Holds a description as read from disk: the bare file name, used as the trace label and as the
// name given to the parser, and the raw bytes of the file.
struct Description {
  std::string file;
  std::string text;
};

// Read at run time, so that a description added later is checked without touching this test.
std::vector<Description> Descriptions() {
  // directory_iterator does not descend into subfolders, so only the regular ".xml" files directly
  // in camera/xml are checked.
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(fs::path(MORLO_SOURCE_DIR) / "camera" / "xml"))
    if (entry.is_regular_file() && entry.path().extension() == ".xml")
      paths.push_back(entry.path());
  // directory_iterator yields entries in no fixed order, so the paths are sorted to check and
  // report the files in the same order on every run.
  std::sort(paths.begin(), paths.end());
  std::vector<Description> descriptions;
  for (const fs::path& path : paths) {
    // Binary mode keeps any "\r\n" in the text, which AreCleanSchema11Documents must be able to
    // see to refuse CR line endings.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    descriptions.push_back({path.filename().string(), text.str()});
  }
  return descriptions;
}

// Puts each problem on its own indented line, so the list reads under the failure message; an
// empty list gives an empty string.
std::string Lines(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& p : problems) text += "\n  " + p;
  return text;
}

// Runs `check` on the root element of every description.
void ForEachRoot(const std::function<void(const Description&, xmlNode*)>& check) {
  // Descriptions() reads the folder again on every call, so each test sees the files as they are
  // when it runs.
  for (const Description& d : Descriptions()) {
    SCOPED_TRACE(d.file);
    std::string error;
    genapi::XmlDoc doc = genapi::Parse(d.text, d.file, &error);
    // An ASSERT here returns from ForEachRoot, so a description that does not parse also ends the
    // check of every file sorted after it.
    ASSERT_NE(doc, nullptr) << error;
    // The root element belongs to doc, which is destroyed after this iteration, so check must not
    // keep the pointer.
    check(d, xmlDocGetRootElement(doc.get()));
  }
}

TEST(Descriptions, TheModuleDescriptionsArePresent) {
  std::set<std::string> files;
  // A set holds a name at most once, so the count of 1 below just means that the module's file is
  // present.
  for (const Description& d : Descriptions()) files.insert(d.file);
  for (const char* module : {"System.xml", "Interface.xml", "LocalDevice.xml", "DataStream.xml"})
    EXPECT_EQ(files.count(module), 1u) << module;
}

TEST(Descriptions, AreCleanSchema11Documents) {
  ForEachRoot([](const Description& d, xmlNode* root) {
    // Searched in the raw text, because the parsed tree no longer shows which line endings or
    // indentation the file used.
    EXPECT_EQ(d.text.find('\r'), std::string::npos) << "line endings must be LF";
    EXPECT_EQ(d.text.find('\t'), std::string::npos) << "indent with spaces";
    // back() is only reached after the text parsed, so the text is not empty here.
    EXPECT_EQ(d.text.back(), '\n');
    EXPECT_EQ(genapi::ElementName(root), "RegisterDescription");
    // This ASSERT returns from the lambda only; ForEachRoot goes on with the next description.
    ASSERT_NE(root->ns, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->ns->href),
                 "http://www.genicam.org/GenApi/Version_1_1");
    // Aravis reads a port through its memory calls only from schema 1.1 on.
    EXPECT_EQ(genapi::Attribute(root, "SchemaMajorVersion"), "1");
    // Together with the namespace above, the three attributes must say 1.1.0.
    EXPECT_EQ(genapi::Attribute(root, "SchemaMinorVersion"), "1");
    EXPECT_EQ(genapi::Attribute(root, "SchemaSubMinorVersion"), "0");
  });
}

TEST(Descriptions, ChildrenFollowTheSchemaOrder) {
  ForEachRoot([](const Description&, xmlNode* root) {
    // An empty list passes; otherwise every reported problem is printed, each on its own line.
    const std::vector<std::string> problems = genapi::CheckChildOrder(root);
    EXPECT_TRUE(problems.empty()) << Lines(problems);
  });
}

TEST(Descriptions, NamesAreUniqueAndReferencesResolve) {
  ForEachRoot([](const Description&, xmlNode* root) {
    const std::vector<std::string> problems = genapi::CheckNamesAndReferences(root);
    EXPECT_TRUE(problems.empty()) << Lines(problems);
  });
}

// Walks the categories below `name`, collecting every feature they list.
void CollectFeatures(ArvGc* gc, const std::string& name, std::set<std::string>* seen,
                     std::vector<std::string>* missing) {
  // insert gives false for a name already seen, so a feature listed by two categories, or a loop
  // of categories, is walked only once.
  if (!seen->insert(name).second) return;
  ArvGcNode* node = arv_gc_get_node(gc, name.c_str());
  // A name that Aravis built no node for, or built as something other than a feature, is counted
  // as missing.
  if (node == nullptr || !ARV_IS_GC_FEATURE_NODE(node)) {
    missing->push_back(name);
    return;
  }
  // A feature that is not a category lists nothing more, so the walk stops here.
  if (!ARV_IS_GC_CATEGORY(node)) return;
  // Each list entry's data is the name of a listed feature as a C string, walked in turn by
  // recursion.
  for (const GSList* f = arv_gc_category_get_features(ARV_GC_CATEGORY(node)); f != nullptr;
       f = f->next)
    CollectFeatures(gc, static_cast<const char*>(f->data), seen, missing);
}

TEST(Descriptions, AravisBuildsEveryFeatureBelowRoot) {
  for (const Description& d : Descriptions()) {
    SCOPED_TRACE(d.file);
    // No device is passed, so only the structure of the description is examined.
    ArvGc* gc = arv_gc_new(nullptr, d.text.data(), d.text.size());
    ASSERT_NE(gc, nullptr) << "Aravis refused the description";
    ArvGcNode* root = arv_gc_get_node(gc, "Root");
    // EXPECT rather than ASSERT: the walk below still runs, and a missing Root then also shows up
    // as a missing feature.
    EXPECT_TRUE(root != nullptr && ARV_IS_GC_CATEGORY(root)) << "no Root category";

    std::set<std::string> seen;
    std::vector<std::string> missing;
    CollectFeatures(gc, "Root", &seen, &missing);
    EXPECT_TRUE(missing.empty()) << "features Aravis does not know:" << Lines(missing);
    // seen always holds "Root" itself, so a size above 1 requires Root to list at least one
    // feature; an empty Root gives 1 and fails.
    EXPECT_GT(seen.size(), 1u);
    // Reached on every description whose parse succeeded, since the EXPECTs above do not return.
    g_object_unref(gc);
  }
}

// The checker itself: each snippet holds one fault that it must report (or none).
struct CheckerCase {
  // Label shown by SCOPED_TRACE when the case fails.
  const char* what;
  const char* expected;  // a part of the reported problem; "" when the snippet is sound
  // A std::string, so that cases can be built by concatenating reg_tail.
  std::string body;
};

std::vector<std::string> CheckSnippet(const std::string& body) {
  // The snippet is wrapped in a bare RegisterDescription with no namespace or version attributes,
  // enough for the two checkers.
  const std::string text = "<RegisterDescription>" + body + "</RegisterDescription>";
  std::string error;
  genapi::XmlDoc doc = genapi::Parse(text, "snippet", &error);
  // A snippet that does not parse yields a single problem, so its case fails through the normal
  // comparison below.
  if (doc == nullptr) return {"parse error: " + error};
  xmlNode* root = xmlDocGetRootElement(doc.get());
  std::vector<std::string> problems = genapi::CheckChildOrder(root);
  // The order problems come first, then the name and reference problems.
  for (std::string& p : genapi::CheckNamesAndReferences(root)) problems.push_back(p);
  return problems;
}

// The children a register needs after its address, in the order the checker expects; "port before
// length" shows the fault when they are swapped.
constexpr const char* kRegisterTail =
    "<Length>4</Length><AccessMode>RO</AccessMode><pPort>P</pPort>";

TEST(DescriptionChecker, ReportsEachKindOfFault) {
  const std::string reg_tail = kRegisterTail;
  // Put before every snippet: a port P and a register R, so that every reference to P or R
  // resolves and only the fault a case plants is reported.
  const std::string port =
      "<Port Name='P'/><IntReg Name='R'><Address>0</Address>" + reg_tail + "</IntReg>";
  const std::vector<CheckerCase> cases = {
      {"sound integer", "",
       "<Integer Name='I'><ToolTip>t</ToolTip><DisplayName>d</DisplayName><pIsAvailable>R"
       "</pIsAvailable><pValue>R</pValue><Min>0</Min><pMax>R</pMax><pSelected>R</pSelected>"
       "</Integer>"},
      {"display name after the value", "'DisplayName'",
       "<Integer Name='I'><pValue>R</pValue><DisplayName>d</DisplayName></Integer>"},
      {"integer without a value", "expected a value",
       "<Integer Name='I'><ToolTip>t</ToolTip><Min>0</Min></Integer>"},
      {"two values", "'pValue'",
       "<Integer Name='I'><pValue>R</pValue><pValue>R</pValue></Integer>"},
      {"indexed value without a default", "expected ValueDefault or pValueDefault",
       "<Integer Name='I'><pIndex>R</pIndex><ValueIndexed Index='0'>0</ValueIndexed></Integer>"},
      {"sound indexed value", "",
       "<Integer Name='I'><pIndex>R</pIndex><ValueIndexed Index='0'>0</ValueIndexed>"
       "<pValueDefault>R</pValueDefault></Integer>"},
      {"port before length", "expected Length or pLength",
       "<IntReg Name='X'><Address>4</Address><pPort>P</pPort><Length>4</Length></IntReg>"},
      {"sign before invalidator", "'pInvalidator'",
       "<IntReg Name='X'><Address>4</Address>" + reg_tail +
           "<Sign>Unsigned</Sign><pInvalidator>R</pInvalidator></IntReg>"},
      {"sound register with an inline address formula", "",
       "<IntReg Name='X'><Visibility>Invisible</Visibility><IntSwissKnife><pVariable Name='A'>R"
       "</pVariable><Formula>A ? 4 : 8</Formula></IntSwissKnife>" +
           reg_tail +
           "<Cachable>NoCache</Cachable><pInvalidator>R</pInvalidator><Sign>Unsigned</Sign>"
           "<Endianess>LittleEndian</Endianess></IntReg>"},
      {"inline formula out of order", "'pVariable'",
       "<IntReg Name='X'><IntSwissKnife><Formula>A</Formula><pVariable Name='A'>R</pVariable>"
       "</IntSwissKnife>" +
           reg_tail + "</IntReg>"},
      {"enum entry after the value", "'EnumEntry'",
       "<Enumeration Name='E'><pValue>R</pValue><EnumEntry Name='A'><Value>0</Value></EnumEntry>"
       "</Enumeration>"},
      {"enum entry's display name after its value", "'DisplayName'",
       "<Enumeration Name='E'><EnumEntry Name='A'><Value>0</Value><DisplayName>a</DisplayName>"
       "</EnumEntry><Value>0</Value></Enumeration>"},
      {"command value before the value", "expected Value or pValue",
       "<Command Name='C'><CommandValue>1</CommandValue><pValue>R</pValue></Command>"},
      {"node type without a known order", "no child order is known",
       "<Converter Name='V'><pValue>R</pValue></Converter>"},
      {"fault inside a group", "'Visibility'",
       "<Group Comment='g'><String Name='S'><pValue>R</pValue><Visibility>Beginner</Visibility>"
       "</String></Group>"},
      {"duplicate name", "used twice",
       "<String Name='S'><pValue>R</pValue></String><String Name='S'><pValue>R</pValue></String>"},
      {"two enumerations with the same entries", "",
       "<Enumeration Name='E'><EnumEntry Name='A'><Value>0</Value></EnumEntry><pValue>R</pValue>"
       "</Enumeration><Enumeration Name='F'><EnumEntry Name='A'><Value>0</Value></EnumEntry>"
       "<pValue>R</pValue></Enumeration>"},
      {"an entry twice in one enumeration", "used twice",
       "<Enumeration Name='E'><EnumEntry Name='A'><Value>0</Value></EnumEntry><EnumEntry "
       "Name='A'><Value>1</Value></EnumEntry><pValue>R</pValue></Enumeration>"},
      {"dangling reference", "\"Nowhere\"",
       "<Category Name='C'><pFeature>Nowhere</pFeature></Category>"},
      {"dangling reference inside an inline formula", "\"Gone\"",
       "<IntReg Name='X'><IntSwissKnife><pVariable Name='A'>Gone</pVariable><Formula>A</Formula>"
       "</IntSwissKnife>" +
           reg_tail + "</IntReg>"},
      {"vendor extension content is not checked", "",
       "<String Name='S'><Extension><pAnything>x</pAnything></Extension><pValue>R</pValue>"
       "</String>"},
  };
  for (const CheckerCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> problems = CheckSnippet(port + c.body);
    // An empty expected text means the snippet must draw no problem at all.
    if (std::string(c.expected).empty()) {
      EXPECT_TRUE(problems.empty()) << Lines(problems);
    } else {
      // Exactly one problem: a snippet that trips a second, unplanned fault fails here, and the
      // ASSERT stops the remaining cases.
      ASSERT_EQ(problems.size(), 1u) << Lines(problems);
      EXPECT_NE(problems[0].find(c.expected), std::string::npos) << problems[0];
    }
  }
}

}  // namespace
