// What the capture loop reports only in the diagnostic log: the acquisition modes it cannot
// capture in, and the auxiliary buffers the camera engine refuses. The log level is set before the
// producer is loaded, so that warnings and errors reach the standard error stream.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "stream_fixture.h"

namespace stream_test {
namespace {

const bool kLogLevelSet = [] {
  setenv("MORLO_LOG_LEVEL", "3", 1);
  return true;
}();

using CaptureLog = StreamTest;

TEST_F(CaptureLog, UnsupportedModeEndsTheCaptureLoopAndDeliversNothing) {
  ASSERT_TRUE(kLogLevelSet);
  struct Case {
    uint16_t mode;
    const char* line;
  };
  const Case cases[] = {{1, "Continuous not implemented."},
                        {2, "MultiFrame not implemented."},
                        {9, "Unsupported acquisition mode."}};
  AllocQueued(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SetMode(c.mode);
    testing::internal::CaptureStderr();
    ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
              GC_ERR_SUCCESS);
    AcquisitionStart();
    // The stop joins the capture thread: its last line is written by then.
    const GC_ERROR stopped = fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(stopped, GC_ERR_SUCCESS);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_EQ(NumFired(), 0u);
    EXPECT_EQ(NumQueued(), 2u);
  }
}

TEST_F(CaptureLog, RefusedAuxiliaryBuffersLeaveTheConsumerBuffersWorking) {
  ASSERT_EQ(WritePort(stream_, kRegAuxBufferCount, uint32_t{2}), GC_ERR_SUCCESS);
  const std::vector<BUFFER_HANDLE> buffers = AllocQueued(1);
  testing::internal::CaptureStderr();
  ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_SUCCESS);
  AcquisitionStart();
  const BUFFER_HANDLE delivered = Next();
  const GC_ERROR stopped = fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(delivered, buffers[0]);
  EXPECT_EQ(stopped, GC_ERR_SUCCESS);
  EXPECT_NE(log.find("Auxiliary buffers are not supported."), std::string::npos) << log;
  EXPECT_EQ(NumUnderrun(), 0u);
}

}  // namespace
}  // namespace stream_test
