// The DataStream module: announced buffers, their queues and the acquisition.
// The operations below are what the service layer calls for the module's GenTL functions.
#ifndef MORLO_GENTL_DATA_STREAM_H
#define MORLO_GENTL_DATA_STREAM_H

#include "GenTLCInterface.h"
#include "GenTLModule.h"
#include "SmartPointers.h"

class GenTLBuffer;

class GenTLDataStream : public GenTLModule {
 public:
  virtual GC_ERROR AnnounceBufferToOpen(void* base, size_t size, void* user_ptr, SharedPointer<GenTLBuffer>& buffer) = 0;
  virtual GC_ERROR AllocAndAnnounceBufferToOpen(size_t size, void* user_ptr, SharedPointer<GenTLBuffer>& buffer) = 0;
  virtual void OnBufferAnnounceFailure(const SharedPointer<GenTLBuffer>& buffer) = 0;
  virtual GC_ERROR RevokeBufferBeingClosed(const SharedPointer<GenTLBuffer>& buffer, void** base, void** user_ptr) = 0;
  virtual GC_ERROR FlushQueue(ACQ_QUEUE_TYPE operation) = 0;
  virtual GC_ERROR StartAcquisition(ACQ_START_FLAGS flags, uint64_t num_to_acquire) = 0;
  virtual GC_ERROR StopAcquisition(ACQ_STOP_FLAGS flags) = 0;
  virtual GC_ERROR GetStreamInfo(STREAM_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) = 0;
  virtual GC_ERROR GetBufferID(uint32_t index, BUFFER_HANDLE* buffer) = 0;
  virtual GC_ERROR QueueBuffer(BUFFER_HANDLE buffer) = 0;
  virtual GC_ERROR GetBufferInfo(BUFFER_HANDLE buffer, BUFFER_INFO_CMD cmd, INFO_DATATYPE* type, void* out,
                                 size_t* size) = 0;
  virtual GC_ERROR GetBufferChunkData(BUFFER_HANDLE buffer, SINGLE_CHUNK_DATA* chunks, size_t* num_chunks) = 0;
  virtual GC_ERROR GetNumBufferParts(BUFFER_HANDLE buffer, uint32_t* num_parts) = 0;
  virtual GC_ERROR GetBufferPartInfo(BUFFER_HANDLE buffer, uint32_t part, BUFFER_PART_INFO_CMD cmd, INFO_DATATYPE* type,
                                     void* out, size_t* size) = 0;
};

#endif  // MORLO_GENTL_DATA_STREAM_H
