// Every GenApi description that the producer serves (System, Interface, Device, DataStream and the
// camera), read from its port as a consumer reads it, validated against the GenApi schema 1.1 of
// the standard by xmllint. Interpreters such as Aravis' accept documents that the schema refuses;
// the schema is what a consumer built on the standard's own GenApi parser holds us to.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cti_loader.h"

namespace {

namespace fs = std::filesystem;

struct Served {
  std::string module;
  std::string text;
};

// The description that the port's first URL points at, read with GCReadPort.
std::string ReadDescription(const CtiFunctions& fn, void* port) {
  GC_ERROR status = GC_ERR_SUCCESS;
  std::string text = ReadPortDescription(fn, port, &status);
  EXPECT_EQ(status, GC_ERR_SUCCESS);
  return text;
}

std::string FirstID(GC_ERROR (*get)(void*, uint32_t, char*, size_t*), void* parent) {
  char id[256] = {};
  size_t size = sizeof id;
  EXPECT_EQ(get(parent, 0, id, &size), GC_ERR_SUCCESS);
  return id;
}

// Opens System, Interface, Device, its data stream and its remote port on one simulated camera,
// and reads the five descriptions.
std::vector<Served> ServedDescriptions() {
  setenv("MORLO_SIM_CAMERAS", "20077B66:Morlo M70:0.7", 1);
  setenv("MORLO_SIM_LATENCY", "none", 1);
  const CtiFunctions& fn = Cti().fn;
  std::vector<Served> served;
  EXPECT_EQ(fn.GCInitLib(), GC_ERR_SUCCESS);
  TL_HANDLE system = nullptr;
  IF_HANDLE itf = nullptr;
  DEV_HANDLE device = nullptr;
  DS_HANDLE stream = nullptr;
  PORT_HANDLE remote = nullptr;
  if (fn.TLOpen(&system) == GC_ERR_SUCCESS &&
      fn.TLUpdateInterfaceList(system, nullptr, 0) == GC_ERR_SUCCESS &&
      fn.TLOpenInterface(system, FirstID(fn.TLGetInterfaceID, system).c_str(), &itf) ==
          GC_ERR_SUCCESS &&
      fn.IFUpdateDeviceList(itf, nullptr, 1000) == GC_ERR_SUCCESS &&
      fn.IFOpenDevice(itf, FirstID(fn.IFGetDeviceID, itf).c_str(), DEVICE_ACCESS_CONTROL,
                      &device) == GC_ERR_SUCCESS &&
      fn.DevGetPort(device, &remote) == GC_ERR_SUCCESS &&
      fn.DevOpenDataStream(device, FirstID(fn.DevGetDataStreamID, device).c_str(), &stream) ==
          GC_ERR_SUCCESS) {
    served = {{"System", ReadDescription(fn, system)},
              {"Interface", ReadDescription(fn, itf)},
              {"Device", ReadDescription(fn, device)},
              {"DataStream", ReadDescription(fn, stream)},
              {"camera", ReadDescription(fn, remote)}};
  } else {
    ADD_FAILURE() << "could not open the modules: " << LastErrorText(fn);
  }
  EXPECT_EQ(fn.GCCloseLib(), GC_ERR_SUCCESS);
  return served;
}

const fs::path kSchema =
    fs::path(MORLO_SHARED_DIR) / "reference" / "genapi-schema" / "GenApiSchema_Version_1_1.xsd";

struct Verdict {
  bool valid = false;
  std::string output;  // xmllint's report
};

// Runs xmllint --schema on `text`.
Verdict Validate(const std::string& name, const std::string& text) {
  char dir_template[] = "/tmp/morlo-schema-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return {false, "mkdtemp failed"};
  const fs::path file = fs::path(dir) / (name + ".xml");
  const fs::path report = fs::path(dir) / "report.txt";
  std::ofstream(file, std::ios::binary) << text;
  const std::string command = std::string("'") + MORLO_XMLLINT + "' --noout --schema '" +
                              kSchema.string() + "' '" + file.string() + "' >'" + report.string() +
                              "' 2>&1";
  const int status = std::system(command.c_str());
  std::ostringstream output;
  output << std::ifstream(report).rdbuf();
  fs::remove_all(dir);
  return {status == 0, output.str()};
}

class SchemaValidation : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kSchema))
      GTEST_SKIP() << "no GenApi schema at " << kSchema << " (the shared folder is not beside "
                   << "the clone)";
    ASSERT_STRNE(MORLO_XMLLINT, "") << "xmllint not found: run scripts/install-deps.sh";
  }
};

TEST_F(SchemaValidation, EveryServedDescriptionValidates) {
  const std::vector<Served> served = ServedDescriptions();
  ASSERT_EQ(served.size(), 5u);
  for (const Served& s : served) {
    SCOPED_TRACE(s.module);
    ASSERT_FALSE(s.text.empty());
    const Verdict verdict = Validate(s.module, s.text);
    EXPECT_TRUE(verdict.valid) << verdict.output;
  }
}

// The check does refuse what the schema refuses: a selector address written as an anonymous
// formula inside the register, the form the module descriptions once had.
TEST_F(SchemaValidation, RefusesAnAnonymousFormulaNestedInARegister) {
  const std::vector<Served> served = ServedDescriptions();
  ASSERT_FALSE(served.empty());
  std::string text = served.front().text;
  const std::string named = "<pAddress>InterfaceSelector_AddressCalc</pAddress>";
  const size_t at = text.find(named);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, named.size(),
               "<IntSwissKnife><pVariable Name=\"ANY_EXISTS\">AnyInterfaceExists_Calc</pVariable>"
               "<Formula>ANY_EXISTS ? 0x10000008 : 0x0F000000</Formula></IntSwissKnife>");
  const Verdict verdict = Validate("System-anonymous", text);
  EXPECT_FALSE(verdict.valid);
  EXPECT_NE(verdict.output.find("identity-constraint"), std::string::npos) << verdict.output;
}

}  // namespace
