// The four module descriptions against their register maps, and their features driven through
// Aravis on a fake port laid out like each module's register space.
#include <arv.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "MorloGenTLVersion.h"
#include "aravis_gentl_device.h"
#include "fake_port.h"
#include "genapi_structure.h"

namespace {

// One module description: its file under camera/xml, and the Port node's name, which every
// register's pPort must name.
struct Module {
  const char* file;
  const char* port;
  bool has_selector;  // System, Interface and Device keep a read-as-zero register at 0x0F000000
};

const Module kSystem{"System.xml", "TLPort", true};
const Module kInterface{"Interface.xml", "InterfacePort", true};
const Module kDevice{"LocalDevice.xml", "DevicePort", true};
const Module kDataStream{"DataStream.xml", "StreamPort", false};
// The order the description tests walk the modules in.
const Module* const kModules[] = {&kSystem, &kInterface, &kDevice, &kDataStream};

// When has_selector is set, ModuleOnFakePort maps a read-only 4-byte region here. The selector
// formulas send reads to this address while the list is empty.
constexpr uint64_t kEmptySelectorAddress = 0x0F000000;

// One register node of a module description. `kind` is "String", "Unsigned" or "Signed"; `cache`
// is the Cachable value ("" when the element is absent, that is cacheable); `exists` names the
// formula that chooses between `address` and 0x0F000000 for a selector register (through the
// formula node that its pAddress names).
struct Reg {
  const Module* module;
  const char* node;
  uint64_t address;
  unsigned length;
  const char* access;
  const char* kind;
  const char* cache = "";
  // The expected pInvalidator texts, compared as an ordered list against the register's
  // pInvalidator children.
  std::vector<std::string> invalidators = {};
  // The expected PollingTime text; 0 means the PollingTime element must be absent.
  int polling = 0;
  // Null for a register whose Address is a literal.
  const char* exists = nullptr;
};

// The table is built once. The first test compares it against the register nodes of each
// description in both directions. ModuleOnFakePort maps one region per entry, readable unless WO
// and writable unless RO.
const std::vector<Reg>& Registers() {
  // Fields left off in an entry keep their defaults: cacheable, no invalidators, no polling and no
  // selector formula.
  static const std::vector<Reg> regs = {
      {&kSystem, "TLID_Val", 0x0, 512, "RO", "String"},
      {&kSystem, "TLPath_Val", 0x200, 512, "RO", "String"},
      {&kSystem, "TLVendorName_Val", 0x400, 32, "RO", "String"},
      {&kSystem, "TLModelName_Val", 0x420, 32, "RO", "String"},
      {&kSystem, "TLFileName_Val", 0x440, 32, "RO", "String"},
      {&kSystem, "TLDisplayName_Val", 0x460, 32, "RO", "String"},
      {&kSystem, "TLVersion_Val", 0x480, 16, "RO", "String"},
      {&kSystem, "GenTLVersionMajor_Val", 0x490, 4, "RO", "Unsigned"},
      {&kSystem, "GenTLVersionMinor_Val", 0x494, 4, "RO", "Unsigned"},
      {&kSystem, "InterfaceUpdateList_Val", 0x10000000, 4, "WO", "Unsigned"},
      {&kSystem,
       "NrInterfaces_Val",
       0x10000004,
       4,
       "RO",
       "Unsigned",
       "NoCache",
       {"InterfaceUpdateList_Val"}},
      {&kSystem,
       "InterfaceSelector_Val",
       0x10000008,
       4,
       "RW",
       "Unsigned",
       "NoCache",
       {"InterfaceUpdateList_Val", "NrInterfaces_Val"},
       0,
       "AnyInterfaceExists_Calc"},
      {&kSystem,
       "InterfaceID_Val",
       0x10000010,
       32,
       "RO",
       "String",
       "NoCache",
       {"InterfaceSelector_Val"}},

      {&kInterface, "InterfaceID_Val", 0x0, 32, "RO", "String"},
      {&kInterface, "InterfaceDisplayName_Val", 0x20, 32, "RO", "String"},
      {&kInterface, "DeviceUpdateList_Val", 0x10000000, 4, "WO", "Unsigned"},
      {&kInterface,
       "NrDevices_Val",
       0x10000004,
       4,
       "RO",
       "Unsigned",
       "NoCache",
       {"DeviceUpdateList_Val"}},
      {&kInterface,
       "DeviceSelector_Val",
       0x10000008,
       4,
       "RW",
       "Unsigned",
       "NoCache",
       {"DeviceUpdateList_Val", "NrDevices_Val"},
       0,
       "AnyDeviceExists_Calc"},
      {&kInterface,
       "DeviceAccessStatus_Val",
       0x1000000C,
       4,
       "RO",
       "Unsigned",
       "NoCache",
       {"DeviceSelector_Val"}},
      {&kInterface,
       "DeviceID_Val",
       0x10000010,
       32,
       "RO",
       "String",
       "NoCache",
       {"DeviceSelector_Val"}},
      {&kInterface,
       "DeviceVendorName_Val",
       0x10000030,
       64,
       "RO",
       "String",
       "NoCache",
       {"DeviceSelector_Val"}},
      {&kInterface,
       "DeviceModelName_Val",
       0x10000070,
       64,
       "RO",
       "String",
       "NoCache",
       {"DeviceSelector_Val"}},
      {&kInterface,
       "DeviceSerialNumer_Val",
       0x100000B0,
       64,
       "RO",
       "String",
       "NoCache",
       {"DeviceSelector_Val"}},
      {&kInterface,
       "DeviceUserID_Val",
       0x100000F0,
       64,
       "RO",
       "String",
       "NoCache",
       {"DeviceSelector_Val"}},
      {&kInterface,
       "DeviceUserID_Avail",
       0x10000130,
       4,
       "RO",
       "Unsigned",
       "NoCache",
       {"DeviceSelector_Val"}},

      {&kDevice, "DeviceID_Val", 0x0, 32, "RO", "String"},
      {&kDevice, "DeviceSerialNumber_Val", 0x20, 64, "RO", "String"},
      {&kDevice, "DeviceUserID_Val", 0x60, 64, "RO", "String"},
      {&kDevice, "DeviceVendorName_Val", 0xA0, 64, "RO", "String"},
      {&kDevice, "DeviceModelName_Val", 0xE0, 64, "RO", "String"},
      {&kDevice, "DeviceVersion_Val", 0x120, 64, "RO", "String"},
      {&kDevice, "DeviceManufacturerInfo_Val", 0x160, 64, "RO", "String"},
      {&kDevice, "DeviceDisplayName_Val", 0x1A0, 32, "RO", "String"},
      {&kDevice, "DeviceAccessStatus_Val", 0x1C0, 4, "RO", "Unsigned"},
      {&kDevice, "DeviceUserID_Avail", 0x1C4, 4, "RO", "Unsigned"},
      {&kDevice, "NrStreams_Val", 0x10000000, 4, "RO", "Unsigned"},
      {&kDevice,
       "StreamSelector_Val",
       0x10000004,
       4,
       "RW",
       "Unsigned",
       "",
       {"NrStreams_Val"},
       0,
       "AnyStreamExists_Calc"},
      {&kDevice, "StreamID_Val", 0x10000008, 32, "RO", "String", "", {"StreamSelector_Val"}},

      {&kDataStream, "StreamID_Val", 0x0, 32, "RO", "String"},
      {&kDataStream,
       "StreamAnnouncedBufferCount_Val",
       0x10000000,
       4,
       "RO",
       "Unsigned",
       "NoCache",
       {},
       10000},
      {&kDataStream, "StreamAnnounceBufferMinimum_Val", 0x10000004, 4, "RO", "Unsigned"},
      {&kDataStream, "StreamBufferHandlingMode_Val", 0x10000008, 4, "RW", "Unsigned"},
      {&kDataStream, "StreamAcquisitionActive_Val", 0x1000000C, 4, "RO", "Unsigned", "NoCache"},
      {&kDataStream, "ModifiesPayload_Val", 0x10000010, 4, "RO", "Unsigned"},
      {&kDataStream, "PayloadSize_Val", 0x10000014, 4, "RO", "Unsigned", "NoCache"},
      {&kDataStream, "StreamThreadSchedulingPolicy_Impl", 0x20000000, 4, "RO", "Unsigned"},
      {&kDataStream,
       "StreamThreadSchedulingPolicy_Val",
       0x20000004,
       4,
       "RW",
       "Signed",
       "",
       {"StreamThreadApplyPriority_Val"}},
      {&kDataStream,
       "StreamThreadPriority_Val",
       0x20000008,
       4,
       "RW",
       "Signed",
       "",
       {"StreamThreadApplyPriority_Val"}},
      {&kDataStream, "StreamThreadApplyPriority_Val", 0x2000000C, 4, "WO", "Unsigned"},
      {&kDataStream, "StreamAuxiliaryBufferCount_Val", 0x20000010, 4, "RW", "Unsigned"},
  };
  // Entries of one module may appear in any order, since the first test compares name sets and
  // looks each node up by name.
  return regs;
}

// Reads the whole file as raw bytes. A missing file yields an empty string, which ParsedModule and
// morlo_aravis_device_new then refuse.
std::string ReadDescription(const Module& module) {
  std::ifstream in(std::filesystem::path(MORLO_SOURCE_DIR) / "camera" / "xml" / module.file,
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Unlike genapi::ChildText, this collects every direct child of that name in document order, so
// duplicates and their order both count in comparisons.
std::vector<std::string> ChildTexts(const xmlNode* node, const char* child) {
  std::vector<std::string> texts;
  for (xmlNode* element : genapi::ElementChildren(node))
    if (genapi::ElementName(element) == child) texts.push_back(genapi::Text(element));
  return texts;
}

// The four register element types. Both the register-map comparison and the layout grouping rely
// on this list.
bool IsRegisterNode(const std::string& type) {
  return type == "IntReg" || type == "StringReg" || type == "MaskedIntReg" || type == "FloatReg";
}

// Formats at least eight uppercase hex digits after 0x. For example, 0x10000008 gives "0x10000008"
// and 0x0F000000 gives "0x0F000000". The output must match the formula text character for
// character.
std::string Hex(uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
  return text;
}

// Holds the description text, the libxml2 document and the root, so the node pointers in by_name_
// stay valid as long as the object lives.
class ParsedModule {
 public:
  explicit ParsedModule(const Module& module) : text_(ReadDescription(module)) {
    std::string error;
    doc_ = genapi::Parse(text_, module.file, &error);
    // Throwing puts the file name and libxml2's message into the failing test's output.
    if (doc_ == nullptr) throw std::runtime_error(std::string(module.file) + ": " + error);
    root_ = xmlDocGetRootElement(doc_.get());
    // genapi::Nodes also yields nested nodes, so those can be looked up by name as well. Nameless
    // nodes are skipped. With a duplicate name, the later node wins.
    for (xmlNode* node : genapi::Nodes(root_))
      if (!genapi::Attribute(node, "Name").empty())
        by_name_[genapi::Attribute(node, "Name")] = node;
  }
  xmlNode* root() const { return root_; }
  const xmlNode* Node(const std::string& name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
  }
  // Only the root's direct element children. Unlike genapi::Nodes, this does not descend into
  // Group elements.
  std::vector<xmlNode*> TopLevelNodes() const { return genapi::ElementChildren(root_); }

 private:
  std::string text_;
  genapi::XmlDoc doc_;
  xmlNode* root_ = nullptr;
  std::map<std::string, xmlNode*> by_name_;
};

// The test has two parts. First, the set of top-level register names must equal the table's names
// for the module. Then each table entry is checked element by element against its node.
TEST(ModuleDescriptions, RegisterNodesMatchTheRegisterMaps) {
  for (const Module* module : kModules) {
    SCOPED_TRACE(module->file);
    ParsedModule parsed(*module);

    std::set<std::string> described, expected;
    // A register nested in a Group would be missing from described and would fail the set
    // comparison.
    for (const xmlNode* node : parsed.TopLevelNodes())
      if (IsRegisterNode(genapi::ElementName(node)))
        described.insert(genapi::Attribute(node, "Name"));
    for (const Reg& r : Registers())
      if (r.module == module) expected.insert(r.node);
    EXPECT_EQ(described, expected);

    for (const Reg& r : Registers()) {
      if (r.module != module) continue;
      SCOPED_TRACE(r.node);
      const xmlNode* node = parsed.Node(r.node);
      ASSERT_NE(node, nullptr);
      const bool is_string = std::string(r.kind) == "String";
      // Only StringReg and IntReg are accepted here, even though IsRegisterNode also counts
      // MaskedIntReg and FloatReg.
      EXPECT_EQ(genapi::ElementName(node), is_string ? "StringReg" : "IntReg");
      EXPECT_EQ(genapi::ChildText(node, "Visibility"), "Invisible");
      if (r.exists == nullptr) {
        // Base 0 lets strtoull read both "0x100" and decimal text. An empty or absent Address
        // parses as 0.
        EXPECT_EQ(std::strtoull(genapi::ChildText(node, "Address").c_str(), nullptr, 0), r.address);
      } else {
        // The selector reads a harmless zero while its list is empty. Its address is a named
        // formula node: the schema's identity constraints refuse an anonymous one nested in the
        // register.
        EXPECT_EQ(genapi::ChildText(node, "Address"), "");
        for (xmlNode* child : genapi::ElementChildren(node)) {
          EXPECT_NE(genapi::ElementName(child), "IntSwissKnife");
        }
        // Only the last "_Val" of the register's name is replaced.
        std::string address_node = r.node;  // InterfaceSelector_Val: InterfaceSelector_AddressCalc
        address_node.replace(address_node.rfind("_Val"), 4, "_AddressCalc");
        EXPECT_EQ(genapi::ChildText(node, "pAddress"), address_node);
        const xmlNode* knife = parsed.Node(address_node);
        ASSERT_NE(knife, nullptr) << address_node;
        EXPECT_EQ(genapi::ElementName(knife), "IntSwissKnife");
        // Exactly one pVariable is allowed, and it must name the table's exists formula.
        const std::vector<std::string> variables = ChildTexts(knife, "pVariable");
        ASSERT_EQ(variables, std::vector<std::string>{r.exists});
        for (xmlNode* child : genapi::ElementChildren(knife)) {
          if (genapi::ElementName(child) == "pVariable") {
            EXPECT_EQ(genapi::Attribute(child, "Name"), "ANY_EXISTS");
          }
        }
        // For InterfaceSelector_Val this is "ANY_EXISTS ? 0x10000008 : 0x0F000000".
        EXPECT_EQ(genapi::ChildText(knife, "Formula"),
                  "ANY_EXISTS ? " + Hex(r.address) + " : " + Hex(kEmptySelectorAddress));
      }
      EXPECT_EQ(genapi::ChildText(node, "Length"), std::to_string(r.length));
      EXPECT_EQ(genapi::ChildText(node, "AccessMode"), r.access);
      EXPECT_EQ(genapi::ChildText(node, "pPort"), module->port);
      // ChildText gives "" for a missing element, so an empty cache in the table requires Cachable
      // to be absent.
      EXPECT_EQ(genapi::ChildText(node, "Cachable"), r.cache);
      EXPECT_EQ(genapi::ChildText(node, "PollingTime"), r.polling ? std::to_string(r.polling) : "");
      EXPECT_EQ(ChildTexts(node, "pInvalidator"), r.invalidators);
      if (!is_string) {
        // The table's kind is compared directly with the Sign text, so it must be exactly
        // "Unsigned" or "Signed".
        EXPECT_EQ(genapi::ChildText(node, "Sign"), r.kind);
        EXPECT_EQ(genapi::ChildText(node, "Endianess"), "LittleEndian");
      }
    }
  }
}

// Root category first, then categories, features, formulas, registers, and the port last; the
// common attributes of the root element; texts on every category and feature.
TEST(ModuleDescriptions, FollowTheCommonLayout) {
  // The GUIDs are gathered across all four modules and checked only after the loop.
  std::set<std::string> version_guids;
  std::set<std::string> product_guids;
  for (const Module* module : kModules) {
    SCOPED_TRACE(module->file);
    ParsedModule parsed(*module);
    const xmlNode* root = parsed.root();
    // Fixed values for the root attributes. The three version attributes must equal the producer's
    // version constants.
    const std::map<std::string, std::string> attributes = {
        {"ModelName", "Morlo"},
        {"VendorName", "Morlo_Labs"},
        {"StandardNameSpace", "None"},
        {"SchemaMajorVersion", "1"},
        {"SchemaMinorVersion", "1"},
        {"SchemaSubMinorVersion", "0"},
        // The producer's version.
        {"MajorVersion", std::to_string(MorloGenTL::kVersionMajor)},
        {"MinorVersion", std::to_string(MorloGenTL::kVersionMinor)},
        {"SubMinorVersion", std::to_string(MorloGenTL::kVersionSubminor)}};
    for (const auto& [name, value] : attributes)
      EXPECT_EQ(genapi::Attribute(root, name.c_str()), value) << name;
    // Only presence is required; the text itself is not fixed.
    EXPECT_FALSE(genapi::Attribute(root, "ToolTip").empty());
    product_guids.insert(genapi::Attribute(root, "ProductGuid"));
    version_guids.insert(genapi::Attribute(root, "VersionGuid"));

    const std::vector<xmlNode*> nodes = parsed.TopLevelNodes();
    // There must be at least the Root category and the port, so front() and back() are different
    // nodes.
    ASSERT_GE(nodes.size(), 2u);
    EXPECT_EQ(genapi::ElementName(nodes.front()), "Category");
    EXPECT_EQ(genapi::Attribute(nodes.front(), "Name"), "Root");
    EXPECT_EQ(genapi::Attribute(nodes.front(), "NameSpace"), "Standard");
    EXPECT_EQ(genapi::ChildText(nodes.front(), "Visibility"), "Beginner");
    EXPECT_EQ(genapi::ElementName(nodes.back()), "Port");
    EXPECT_EQ(genapi::Attribute(nodes.back(), "Name"), module->port);
    EXPECT_EQ(genapi::Attribute(nodes.back(), "NameSpace"), "Standard");
    EXPECT_EQ(genapi::ChildText(nodes.back(), "Visibility"), "Invisible");

    // Ranks each element type. The ranks must never drop along the document. For example, Category
    // 0, Integer 1, IntSwissKnife 2, IntReg 3, Port 4 passes. An Integer after an IntReg fails,
    // because 1 < 3.
    auto group = [](const std::string& type) {
      if (type == "Category") return 0;
      if (type == "IntSwissKnife") return 2;
      if (IsRegisterNode(type)) return 3;
      if (type == "Port") return 4;
      return 1;  // features
    };
    int previous = 0;
    for (const xmlNode* node : nodes) {
      const std::string type = genapi::ElementName(node);
      const int current = group(type);
      EXPECT_GE(current, previous) << genapi::Attribute(node, "Name") << " is out of its group";
      previous = current;
      // Formula nodes must be custom and hidden, like the registers they feed.
      if (type == "IntSwissKnife") {
        EXPECT_EQ(genapi::Attribute(node, "NameSpace"), "Custom");
        EXPECT_EQ(genapi::ChildText(node, "Visibility"), "Invisible");
      }
    }

    // Every category and feature that the Root category reaches carries its three texts.
    std::vector<std::string> pending = {"Root"};
    // Guards against a node that is reachable twice, or through a cycle, being checked twice or
    // looping forever.
    std::set<std::string> seen;
    while (!pending.empty()) {
      // Taking from the back makes this a depth-first walk.
      const std::string name = pending.back();
      pending.pop_back();
      if (!seen.insert(name).second) continue;
      const xmlNode* node = parsed.Node(name);
      // A pFeature naming a node that does not exist fails here.
      ASSERT_NE(node, nullptr) << name;
      for (const char* text : {"ToolTip", "Description", "DisplayName"})
        EXPECT_FALSE(genapi::ChildText(node, text).empty()) << name << " lacks " << text;
      // Every reached node contributes its pFeature children. For a plain feature, this list is
      // normally empty.
      for (const std::string& feature : ChildTexts(node, "pFeature")) pending.push_back(feature);
    }
  }
  EXPECT_EQ(product_guids.size(), 1u) << "one product GUID for all four descriptions";
  EXPECT_EQ(version_guids.size(), 4u) << "a version GUID of its own per description";
}

// ---------------------------------------------------------------------------------------------
// Behaviour through Aravis on a fake port with the module's register map.

class ModuleOnFakePort {
 public:
  // Maps every register of the module, plus the zero register for modules with a selector, then
  // builds the device from the file's bytes. On failure it frees the GError and throws its
  // message.
  explicit ModuleOnFakePort(const Module& module) {
    for (const Reg& r : Registers())
      if (r.module == &module)
        port_.AddRegion(r.address, r.length, std::string(r.access) != "WO",
                        std::string(r.access) != "RO");
    if (module.has_selector) port_.AddRegion(kEmptySelectorAddress, 4, true, false);
    const std::string xml = ReadDescription(module);
    GError* error = nullptr;
    device_ = morlo_aravis_device_new(&port_, FakePort::Read, FakePort::Write, xml.data(),
                                      xml.size(), &error);
    if (device_ == nullptr) {
      std::string message = error != nullptr ? error->message : "no error";
      g_clear_error(&error);
      throw std::runtime_error(message);
    }
  }
  // Copying is deleted because the destructor unrefs the single device this object owns.
  ~ModuleOnFakePort() { g_object_unref(device_); }
  ModuleOnFakePort(const ModuleOnFakePort&) = delete;
  ModuleOnFakePort& operator=(const ModuleOnFakePort&) = delete;

  FakePort& port() { return port_; }

  // Throws when the name is unknown or is not a feature node, so callers that cast the result
  // always receive a feature node.
  ArvGcFeatureNode* Feature(const char* name) {
    ArvGcNode* node = arv_device_get_feature(device_, name);
    if (node == nullptr || !ARV_IS_GC_FEATURE_NODE(node))
      throw std::runtime_error(std::string("no feature ") + name);
    return ARV_GC_FEATURE_NODE(node);
  }
  // These three run through Ask, so an Aravis error becomes an exception naming the feature.
  bool Available(const char* name) { return Ask(arv_gc_feature_node_is_available, name); }
  bool Implemented(const char* name) { return Ask(arv_gc_feature_node_is_implemented, name); }
  bool Locked(const char* name) { return Ask(arv_gc_feature_node_is_locked, name); }

  int64_t GetInt(const char* name) {
    GError* error = nullptr;
    const int64_t value = arv_device_get_integer_feature_value(device_, name, &error);
    Check(error, name);
    return value;
  }
  void SetInt(const char* name, int64_t value) {
    GError* error = nullptr;
    arv_device_set_integer_feature_value(device_, name, value, &error);
    Check(error, name);
  }
  std::string GetString(const char* name) {
    GError* error = nullptr;
    const char* value = arv_device_get_string_feature_value(device_, name, &error);
    Check(error, name);
    // A null value becomes "", so callers can compare strings without a null check.
    return value != nullptr ? value : "";
  }
  std::string GetEnumEntry(const char* name) {
    GError* error = nullptr;
    const char* value =
        arv_gc_enumeration_get_string_value(ARV_GC_ENUMERATION(Feature(name)), &error);
    Check(error, name);
    return value != nullptr ? value : "";
  }
  // Collects the entry names Aravis lists for the enumeration. A set is used so that entry order
  // does not matter.
  std::set<std::string> EnumEntries(const char* name) {
    std::set<std::string> entries;
    for (const GSList* e = arv_gc_enumeration_get_entries(ARV_GC_ENUMERATION(Feature(name)));
         e != nullptr; e = e->next)
      entries.insert(arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(e->data)));
    return entries;
  }
  void Execute(const char* name) {
    GError* error = nullptr;
    arv_device_execute_command(device_, name, &error);
    Check(error, name);
  }
  void Bounds(const char* name, int64_t* min, int64_t* max) {
    GError* error = nullptr;
    arv_device_get_integer_feature_bounds(device_, name, min, max, &error);
    Check(error, name);
  }

 private:
  // Runs one Aravis feature-node query on the named feature and converts any error into an
  // exception.
  bool Ask(gboolean (*question)(ArvGcFeatureNode*, GError**), const char* name) {
    GError* error = nullptr;
    const bool answer = question(Feature(name), &error);
    Check(error, name);
    return answer;
  }
  // Frees the GError before throwing, so no path leaks it. The message is prefixed with the
  // feature name.
  static void Check(GError* error, const char* name) {
    if (error == nullptr) return;
    std::string message = std::string(name) + ": " + error->message;
    g_error_free(error);
    throw std::runtime_error(message);
  }

  FakePort port_;
  ArvDevice* device_ = nullptr;
};

// count and selector are the register addresses of the list size and of the selector.
// selected_address is where the selected string lives.
struct SelectorCase {
  const Module* module;
  uint64_t count;
  uint64_t selector;
  const char* selector_feature;
  const char* selected_feature;  // a string feature that the selector selects
  uint64_t selected_address;
};

// Covers the three modules whose selector's address comes from an AnyXExists formula.
TEST(ModuleDescriptions, SelectorsFollowTheirListThroughAravis) {
  const SelectorCase cases[] = {
      {&kSystem, 0x10000004, 0x10000008, "InterfaceSelector", "InterfaceID", 0x10000010},
      {&kInterface, 0x10000004, 0x10000008, "DeviceSelector", "DeviceID", 0x10000010},
      {&kDevice, 0x10000000, 0x10000004, "StreamSelector", "StreamID", 0x10000008},
  };
  for (const SelectorCase& c : cases) {
    SCOPED_TRACE(c.module->file);
    ModuleOnFakePort m(*c.module);
    FakePort& port = m.port();

    // Empty list: the selector reads the zero register, and nothing is available.
    port.SetU32(c.selector, 7);
    EXPECT_FALSE(m.Available(c.selector_feature));
    EXPECT_FALSE(m.Available(c.selected_feature));
    // Clears the log so WasRead reflects only the next read.
    port.ClearLog();
    EXPECT_EQ(m.GetInt(c.selector_feature), 0);
    EXPECT_TRUE(port.WasRead(kEmptySelectorAddress));
    EXPECT_FALSE(port.WasRead(c.selector));

    // Two entries, the second selected.
    port.SetU32(c.count, 2);
    port.SetU32(c.selector, 1);
    port.SetString(c.selected_address, "second");
    EXPECT_TRUE(m.Available(c.selector_feature));
    EXPECT_EQ(m.GetInt(c.selector_feature), 1);
    int64_t min = -1, max = -1;
    m.Bounds(c.selector_feature, &min, &max);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 1);
    EXPECT_TRUE(m.Available(c.selected_feature));
    EXPECT_EQ(m.GetString(c.selected_feature), "second");

    // A selector written past the end makes the selected features unavailable.
    m.SetInt(c.selector_feature, 2);
    EXPECT_EQ(port.GetU32(c.selector), 2u);
    EXPECT_FALSE(m.Available(c.selected_feature));
  }
}

TEST(ModuleDescriptions, InterfaceDeviceUserIdNeedsAValidDeviceThatSupportsIt) {
  ModuleOnFakePort m(kInterface);
  FakePort& port = m.port();
  const uint64_t count = 0x10000004, selector = 0x10000008, avail = 0x10000130;
  struct {
    uint32_t devices, selected, supported;
    bool available;
  } cases[] = {{0, 0, 1, false}, {1, 0, 0, false}, {1, 0, 1, true}, {1, 1, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.devices << " devices, selected " << c.selected
                                    << ", user ID supported " << c.supported);
    port.SetU32(count, c.devices);
    port.SetU32(selector, c.selected);
    port.SetU32(avail, c.supported);
    EXPECT_EQ(m.Available("DeviceUserID"), c.available);
  }
}

enum class Gate { kAvailable, kImplemented, kLocked };

// Each feature is gated by a 4-byte register: 0 turns the gate off and 1 turns it on. The
// PayloadSize address is ModifiesPayload_Val and the lock address is StreamAcquisitionActive_Val,
// per the register table.
TEST(ModuleDescriptions, FeatureGatesFollowTheirRegisters) {
  struct {
    const Module* module;
    const char* feature;
    Gate gate;
    uint64_t address;
  } cases[] = {
      {&kDevice, "DeviceUserID", Gate::kAvailable, 0x1C4},
      {&kDataStream, "PayloadSize", Gate::kAvailable, 0x10000010},
      {&kDataStream, "StreamThreadSchedulingPolicy", Gate::kImplemented, 0x20000000},
      {&kDataStream, "StreamBufferHandlingMode", Gate::kLocked, 0x1000000C},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.feature);
    ModuleOnFakePort m(*c.module);
    // Called after each write, so every call queries Aravis again.
    auto state = [&] {
      switch (c.gate) {
        case Gate::kAvailable:
          return m.Available(c.feature);
        case Gate::kImplemented:
          return m.Implemented(c.feature);
        case Gate::kLocked:
          return m.Locked(c.feature);
      }
      // Reached only for a value outside the three enumerators.
      return false;
    };
    m.port().SetU32(c.address, 0);
    EXPECT_FALSE(state());
    m.port().SetU32(c.address, 1);
    EXPECT_TRUE(state());
  }
}

TEST(ModuleDescriptions, EnumerationsMapRegisterValuesToTheirEntries) {
  struct {
    const Module* module;
    const char* feature;
    uint64_t address;  // 0 for a constant
    std::map<uint32_t, std::string> entries;
  } cases[] = {
      {&kSystem, "TLType", 0, {{0, "Custom"}}},
      {&kInterface, "InterfaceType", 0, {{0, "Custom"}}},
      {&kDevice, "DeviceType", 0, {{0, "Custom"}}},
      {&kDataStream, "StreamType", 0, {{0, "Custom"}}},
      {&kInterface,
       "DeviceAccessStatus",
       0x1000000C,
       {{0, "Unknown"},
        {1, "ReadWrite"},
        {2, "ReadOnly"},
        {3, "NoAccess"},
        {4, "Busy"},
        {5, "OpenReadWrite"},
        {6, "OpenReadOnly"}}},
      {&kDevice,
       "DeviceAccessStatus",
       0x1C0,
       {{0, "Unknown"}, {5, "OpenReadWrite"}, {6, "OpenReadOnly"}}},
      {&kDataStream,
       "StreamBufferHandlingMode",
       0x10000008,
       {{0, "OldestFirst"}, {1, "OldestFirstOverwrite"}, {2, "NewestOnly"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.module->file) + " " + c.feature);
    ModuleOnFakePort m(*c.module);
    std::set<std::string> names;
    // The map walks values in ascending order. Each value is written, then the matching entry is
    // expected back. Afterwards the entry set must match exactly, so an extra entry also fails.
    for (const auto& [value, entry] : c.entries) {
      names.insert(entry);
      // Constants get no write; their single entry must come back regardless of port contents.
      if (c.address != 0) m.port().SetU32(c.address, value);
      EXPECT_EQ(m.GetEnumEntry(c.feature), entry) << "value " << value;
    }
    EXPECT_EQ(m.EnumEntries(c.feature), names);
  }
}

// Each command is expected to write 1 into its register. The regions start unwritten by the test.
TEST(ModuleDescriptions, CommandsWriteOneToTheirRegister) {
  struct {
    const Module* module;
    const char* command;
    uint64_t address;
  } cases[] = {
      {&kSystem, "InterfaceUpdateList", 0x10000000},
      {&kInterface, "DeviceUpdateList", 0x10000000},
      {&kDataStream, "StreamThreadApplyPriority", 0x2000000C},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ModuleOnFakePort m(*c.module);
    m.Execute(c.command);
    EXPECT_EQ(m.port().GetU32(c.address), 1u);
  }
}

TEST(ModuleDescriptions, IntegerValuesConstantsAndBounds) {
  ModuleOnFakePort system(kSystem);
  // The SFNC version values come from the description without any port access. The GenTL version
  // is read from 0x490 and 0x494.
  EXPECT_EQ(system.GetInt("GenTLSFNCVersionMajor"), 1);
  EXPECT_EQ(system.GetInt("GenTLSFNCVersionMinor"), 0);
  EXPECT_EQ(system.GetInt("GenTLSFNCVersionSubMinor"), 0);
  system.port().SetU32(0x490, 1);
  system.port().SetU32(0x494, 5);
  EXPECT_EQ(system.GetInt("GenTLVersionMajor"), 1);
  EXPECT_EQ(system.GetInt("GenTLVersionMinor"), 5);
  // TLID_Val is a 512-byte string register at 0x0, so this path fits with room to spare.
  system.port().SetString(0x0, "/opt/morlo/libMorloGenTLProducer.cti");
  EXPECT_EQ(system.GetString("TLID"), "/opt/morlo/libMorloGenTLProducer.cti");

  ModuleOnFakePort stream(kDataStream);
  // The thread registers are signed.
  stream.SetInt("StreamThreadPriority", -5);
  // -5 is stored as its 32-bit two's complement. Sign Signed makes Aravis read it back as -5
  // rather than a large unsigned value.
  EXPECT_EQ(stream.port().GetU32(0x20000008), static_cast<uint32_t>(-5));
  EXPECT_EQ(stream.GetInt("StreamThreadPriority"), -5);
  int64_t min = -1, max = -1;
  // The camera's stream fills only the consumer's buffers: the count is 0 and read-only.
  stream.Bounds("StreamAuxiliaryBufferCount", &min, &max);
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 0);
}

}  // namespace
