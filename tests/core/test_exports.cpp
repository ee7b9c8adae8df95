// The built .cti as a consumer sees it: every GenTL function found by its plain name, and the
// library life cycle through the exports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cti_loader.h"

namespace {

TEST(Exports, EveryGenTLFunctionResolvesByItsPlainName) {
  CtiLibrary& cti = Cti();  // throws, failing the test, if any of the 57 is missing
  std::vector<std::string> names;
#define MORLO_COLLECT(name, params, args) names.push_back(#name);
  MORLO_GENTL_FUNCTIONS(MORLO_COLLECT)
#undef MORLO_COLLECT
  EXPECT_EQ(names.size(), 57u);
  for (const std::string& name : names) EXPECT_NE(cti.Symbol(name.c_str()), nullptr) << name;
  // The thread primitives are exported with C linkage too.
  EXPECT_NE(cti.Symbol("CORETLpThreadRecursiveMutexLock"), nullptr);
  EXPECT_NE(cti.Symbol("IOPrintSystemError"), nullptr);
}

TEST(Exports, CallsBeforeInitLibAreRefusedWithNotInitialized) {
  const CtiFunctions& fn = Cti().fn;
  TL_HANDLE system = reinterpret_cast<TL_HANDLE>(0x1234);
  INFO_DATATYPE type = 0;
  char buffer[64];
  size_t size = sizeof buffer;

  EXPECT_EQ(fn.TLOpen(&system), GC_ERR_NOT_INITIALIZED);
  EXPECT_EQ(system, reinterpret_cast<TL_HANDLE>(0x1234)) << "the out handle must stay untouched";
  EXPECT_EQ(fn.GCGetInfo(TL_INFO_ID, &type, buffer, &size), GC_ERR_NOT_INITIALIZED);
  EXPECT_EQ(fn.TLGetInfo(system, TL_INFO_ID, &type, buffer, &size), GC_ERR_NOT_INITIALIZED);
  EXPECT_EQ(fn.GCReadPort(nullptr, 0, buffer, &size), GC_ERR_NOT_INITIALIZED);
  EXPECT_EQ(fn.DSRevokeBuffer(nullptr, nullptr, nullptr, nullptr), GC_ERR_NOT_INITIALIZED);
  EXPECT_EQ(fn.DevGetParentIF(nullptr, nullptr), GC_ERR_NOT_INITIALIZED);
  EXPECT_EQ(fn.GCCloseLib(), GC_ERR_NOT_INITIALIZED);

  GC_ERROR code = 0;
  size = sizeof buffer;
  EXPECT_EQ(fn.GCGetLastError(&code, buffer, &size), GC_ERR_NOT_INITIALIZED);
}

TEST(Exports, InitAndCloseFollowTheLibraryLifeCycle) {
  const CtiFunctions& fn = Cti().fn;
  ASSERT_EQ(fn.GCInitLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(fn.GCInitLib(), GC_ERR_RESOURCE_IN_USE);
  GC_ERROR code = 0;
  EXPECT_EQ(LastErrorText(fn, &code), "InitLib: attempt to initialize library, that is already initialized.");
  EXPECT_EQ(code, GC_ERR_RESOURCE_IN_USE);

  TL_HANDLE first = nullptr;
  TL_HANDLE second = nullptr;
  ASSERT_EQ(fn.TLOpen(&first), GC_ERR_SUCCESS);
  EXPECT_EQ(fn.TLOpen(&second), GC_ERR_RESOURCE_IN_USE);
  ASSERT_EQ(fn.TLClose(first), GC_ERR_SUCCESS);
  ASSERT_EQ(fn.TLOpen(&second), GC_ERR_SUCCESS);
  EXPECT_EQ(first, second) << "reopening the System yields the same handle";

  ASSERT_EQ(fn.GCCloseLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(fn.GCCloseLib(), GC_ERR_NOT_INITIALIZED);
  INFO_DATATYPE type = 0;
  char buffer[64];
  size_t size = sizeof buffer;
  EXPECT_EQ(fn.TLGetInfo(second, TL_INFO_ID, &type, buffer, &size), GC_ERR_NOT_INITIALIZED);

  // A new cycle starts clean: the last error of this thread is reset by GCInitLib.
  ASSERT_EQ(fn.GCInitLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(LastErrorText(fn, &code), "No Error");
  EXPECT_EQ(code, GC_ERR_SUCCESS);
  ASSERT_EQ(fn.GCCloseLib(), GC_ERR_SUCCESS);
}

}  // namespace
