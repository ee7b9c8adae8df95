/*
 * Helpers for the buffer tests. They install the test branding once per process, build TestBuffers
 * tied to a TestStreamTag and post-construct them, and flip a buffer's queued and scheduled flags
 * as the stream and engine would. They also read size info and format the transport layer's last
 * error.
 */
#include "buffer_test_support.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <mutex>

namespace buffer_test {

std::atomic<bool> TestBranding::multi_part{true};

void InstallTestBranding(bool multi_part) {
  static std::once_flag once;
  // Only the first call installs the branding; later calls just change the flag that TestBranding
  // reports.
  std::call_once(once, [] {
    InitBranding()->StartupConfigure(SharedPointer<GenTLBranding>(new TestBranding()));
  });
  TestBranding::multi_part.store(multi_part);
}

namespace {
SharedPointer<TestBuffer> Construct(void* memory, size_t size, void* user_ptr, bool auxiliary) {
  SharedPointer<TestBuffer> buffer = MakeSharedPointer<TestBuffer>(
      memory, size, user_ptr, auxiliary, SharedPointer<StreamTag>(new TestStreamTag()));
  // Runs after the shared pointer exists, before the buffer is handed to a test.
  buffer->PostConstruct();
  return buffer;
}
}  // namespace

SharedPointer<TestBuffer> MakeBuffer(size_t size, void* memory, void* user_ptr) {
  return Construct(memory, size, user_ptr, false);
}

SharedPointer<TestBuffer> MakeAuxBuffer(size_t size) {
  return Construct(nullptr, size, nullptr, true);
}

void Queue(GenTLBuffer& buffer) {
  buffer.SetQueuedStatus(true);
}

void Schedule(GenTLBuffer& buffer) {
  buffer.SetScheduledStatus(true);
}

// Records a complete transfer whose filled size and real data length are both `bytes`.
void Fill(GenTLBuffer& buffer, size_t bytes) {
  BufferTransferResults_ results;
  results.filled_data_bytes = bytes;
  results.real_data_length = bytes;
  results.is_complete = true;
  buffer.StoreTransferResults(results);
}

void Complete(GenTLBuffer& buffer) {
  buffer.SetScheduledStatus(false);
}

void Receive(GenTLBuffer& buffer) {
  buffer.SetQueuedStatus(false);
}

size_t SizeInfo(GenTLBuffer& buffer, BUFFER_INFO_CMD cmd) {
  INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
  size_t value = 0;
  // `size` is in/out: the buffer's capacity going in, the written length coming back.
  size_t size = sizeof(value);
  const GC_ERROR status = buffer.GetBufferInfo(cmd, &type, &value, &size);
  EXPECT_EQ(status, GC_ERR_SUCCESS) << "buffer info " << cmd << ": " << LastError();
  // SIZE_MAX marks a refused query; the EXPECT above has already failed the test.
  return status == GC_ERR_SUCCESS ? value : SIZE_MAX;
}

void ClearLastError() {
  SetTLErrorInfo(GC_ERR_SUCCESS, "No Error");
}

std::string LastError() {
  ErrorInfo info;
  if (!GetTLErrorInfo(info)) return "<no error record>";
  return Err(info.code, info.text);
}

std::string Err(GC_ERROR code, const std::string& text) {
  return std::to_string(code) + ": " + text;
}

}  // namespace buffer_test
