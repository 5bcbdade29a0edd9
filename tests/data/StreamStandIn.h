// A synchronous stand-in of the two stream threads for exact ordering tests:
// on the calling thread, each batch the queue's loader gives is read request
// by request, its records are marked done and their number is published to
// the collection as the request thread would.
#pragma once
#include <vector>

#include "data/IopStreamer.h"
#include "platform/File.h"

using StandInBatches = std::vector<std::vector<_IOPRequestData>>;

// Reads the records of a batch and hands them back as done.
inline void StreamStandIn_Complete(const _IOPRequestData* records, int n) {
  CFile* fs = CFile::GetInstance();
  for (int i = 0; i < n; ++i) {
    const _IOPRequestData& r = records[i];
    if (!r.file || !r.dest) continue;
    fs->Seek(r.file, r.sector * 16, 0);
    fs->Read(r.file, static_cast<char*>(r.dest), r.size);
  }
  streamLockReqAccess();
  for (int i = 0; i < n; ++i) *records[i].status = IOP_DONE;
  streamRequestReceived(-n);  // the request thread adds what it hands back
  streamUnLockReqAccess();
}

// Serves batches until the loader has none; returns them in the order served.
inline StandInBatches StreamStandIn_Serve(IopStreamer* streamer, int max = 400, int batches = 1 << 30) {
  StandInBatches served;
  std::vector<_IOPRequestData> records(size_t(max > 0 ? max : 1));
  while (batches-- > 0) {
    int n = IopStreamer::RequestListLoaderCB(records.data(), max, streamer);
    if (n <= 0) break;
    served.emplace_back(records.begin(), records.begin() + n);
    StreamStandIn_Complete(records.data(), n);
  }
  return served;
}
