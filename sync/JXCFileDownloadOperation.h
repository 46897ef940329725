// One file of a sync run: a media part, written to its file in sync storage
// as it arrives and resumed from the file's size, or a resource (art, thumb,
// theme), fetched whole into memory and written at the end. The resume
// itself (the "Range" request, a 200 that restarts the file, a 206 for
// another range that fails) is the data loader's.
//
// Threads: main() runs on the sync manager's queue and blocks it; the
// delegate hears willStart and didFinish on that thread, byte counts on
// the main thread (they may come after the end and are then dropped).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/JXCDataLoader.h"
#include "core/JXCModelFoundation.h"
#include "platform/Ref.h"
#include "sync/JXCSyncOperation.h"

class JXCFileDownloadOperation;
class JXCMediaObject;
class JXCMediaPart;
class JXCServer;

class JXCFileDownloadOperationDelegate {
 public:
  virtual ~JXCFileDownloadOperationDelegate();
  // Once before the request, unless the operation was cancelled first.
  virtual void fileDownloadOperationWillStart(JXCFileDownloadOperation& operation);
  // Once at the end (success, failure, or a cancel during the transfer).
  virtual void fileDownloadOperationDidFinish(JXCFileDownloadOperation& operation);
  // Bytes received since the previous report; main thread.
  virtual void fileDownloadOperationDidReceiveBytesOfLength(JXCFileDownloadOperation& operation,
                                                            std::int64_t length);
};

class JXCFileDownloadOperation : public JXCSyncOperation, public JXCDataLoaderDelegate {
 public:
  JXCFileDownloadOperation(Ref<JXCServer> server, MFString key, std::int32_t syncId, std::string path, MFString title,
                           const Ref<JXCFileDownloadOperationDelegate>& delegate, bool progressive);
  // A resource: no key, sync id 0, kept in memory.
  static Ref<JXCFileDownloadOperation> resource(Ref<JXCServer> server, std::string path,
                                                const Ref<JXCFileDownloadOperationDelegate>& delegate);
  // A part: its media item's server, key and title, the part's sync id and
  // key (as the path), written as it arrives.
  static Ref<JXCFileDownloadOperation> part(const Ref<JXCMediaPart>& part,
                                            const Ref<JXCFileDownloadOperationDelegate>& delegate);
  // The same with the part's media object (part->object()) and key (its
  // "key" or "") already read.
  static Ref<JXCFileDownloadOperation> part(const Ref<JXCMediaPart>& part, const Ref<JXCMediaObject>& media,
                                            std::string partKey,
                                            const Ref<JXCFileDownloadOperationDelegate>& delegate);
  ~JXCFileDownloadOperation() override;

  void main() override;
  // Also stops a running transfer; the partial file stays.
  void cancel() override;
  void dataLoaderProgressChanged(JXCDataLoader& loader) override;

  const Ref<JXCServer>& server() const { return server_; }
  const std::string& path() const { return path_; }
  const MFString& key() const { return key_; }
  std::int32_t syncId() const { return syncId_; }
  const MFString& title() const { return title_; }
  bool progressive() const { return progressive_; }
  // The bytes a finished file must hold (a part's size); 0 when unknown.
  std::int64_t expectedSize() const { return expectedSize_.load(); }
  void setExpectedSize(std::int64_t bytes) { expectedSize_.store(bytes); }
  Ref<JXCFileDownloadOperationDelegate> delegate() const;
  Ref<JXCDataLoader> loader() const;
  std::int64_t receivedBytes() const { return receivedBytes_.load(); }
  // The loader finished with 200 or 206 (and, for a resource, the file was
  // written; for a part of known size, the file holds that many bytes).
  bool succeeded() const { return succeeded_.load(); }

 private:
  void finishWithDelegate();

  const Ref<JXCServer> server_;
  const MFString key_;
  const std::int32_t syncId_;
  const std::string path_;
  const MFString title_;
  const bool progressive_;
  mutable std::mutex mutex_;
  WeakRef<JXCFileDownloadOperationDelegate> delegate_;  // under mutex_; cleared at the end
  Ref<JXCDataLoader> loader_;                           // under mutex_
  std::atomic<std::int64_t> receivedBytes_{0};
  std::atomic<std::int64_t> expectedSize_{0};
  std::atomic<bool> succeeded_{false};
};
