// The jobs of a sync run: one resource job for the art, thumb and theme
// files of every server, and one media job per sync item for its parts.
// A job is the delegate of its downloads, adds up their progress and tells
// its own delegate (the sync manager) about progress, the file being worked
// on and the end.
//
// Threads: the counters change under the job's lock; willStart and
// didFinish come on the download's thread, byte counts on the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "core/JXCModelFoundation.h"
#include "platform/Object.h"
#include "platform/Ref.h"
#include "sync/JXCFileDownloadOperation.h"

class JXCSyncItem;
class JXCSyncJob;

class JXCSyncJobDelegate {
 public:
  virtual ~JXCSyncJobDelegate();
  // When the finished files reach totalFileCount.
  virtual void syncJobDidFinish(JXCSyncJob& job) = 0;
  // The media job, when a download starts.
  virtual void syncJobCurrentItemDidChange(JXCSyncJob& job) = 0;
  // The resource job after each file; the media job after more than 1 MiB.
  virtual void syncJobProgressDidChange(JXCSyncJob& job) = 0;
};

class JXCSyncJob : public platform::Object, public JXCFileDownloadOperationDelegate {
 public:
  explicit JXCSyncJob(const Ref<JXCSyncJobDelegate>& delegate);
  ~JXCSyncJob() override;

  // What the job works on; none for the base class.
  virtual MFString title() const;
  // 0 to 1; 0 for the base class.
  virtual float progress() const;

  MFString currentItemTitle() const;
  void setCurrentItemTitle(MFString title);
  std::int32_t completedFileCount() const;
  void setCompletedFileCount(std::int32_t count);
  std::int32_t totalFileCount() const;
  void setTotalFileCount(std::int32_t count);
  Ref<JXCSyncJobDelegate> delegate() const;
  void setDelegate(const Ref<JXCSyncJobDelegate>& delegate);

 protected:
  // Adds one finished file; true when that reached totalFileCount.
  bool countFinishedFile();

  mutable std::recursive_mutex lock_;
  MFString currentItemTitle_;
  std::int32_t completedFileCount_ = 0;
  std::int32_t totalFileCount_ = 0;
  WeakRef<JXCSyncJobDelegate> delegate_;
};

class JXCResourceSyncJob final : public JXCSyncJob {
 public:
  using JXCSyncJob::JXCSyncJob;
  ~JXCResourceSyncJob() override;
  float progress() const override;
  void fileDownloadOperationDidFinish(JXCFileDownloadOperation& operation) override;
};

class JXCMediaSyncJob final : public JXCSyncJob {
 public:
  JXCMediaSyncJob(Ref<JXCSyncItem> syncItem, const Ref<JXCSyncJobDelegate>& delegate);
  ~JXCMediaSyncJob() override;

  MFString title() const override;
  // (completed + existing) / (total + existing).
  float progress() const override;
  const Ref<JXCSyncItem>& syncItem() const { return syncItem_; }

  std::int64_t existingBytes() const;
  void setExistingBytes(std::int64_t bytes);
  std::int64_t totalBytes() const;
  void setTotalBytes(std::int64_t bytes);
  std::int64_t completedBytes() const;
  std::int64_t lastNotifyBytes() const;
  // The run's bookkeeping while it decides the parts.
  void addExistingBytes(std::int64_t bytes);
  void addTotalBytes(std::int64_t bytes);

  // The parts of one media item share its media key; the item counts as
  // synced only once every part of it finished. The run tells the job of
  // each part it queues, and of each part it decided not to fetch (which
  // keeps the key from being marked synced in this run).
  void expectPartForKey(const std::string& mediaKey);
  void holdBackKey(const std::string& mediaKey);

  void fileDownloadOperationWillStart(JXCFileDownloadOperation& operation) override;
  void fileDownloadOperationDidReceiveBytesOfLength(JXCFileDownloadOperation& operation,
                                                    std::int64_t length) override;
  void fileDownloadOperationDidFinish(JXCFileDownloadOperation& operation) override;

 private:
  struct KeyParts {
    int outstanding = 0;
    bool failed = false;
  };

  const Ref<JXCSyncItem> syncItem_;
  std::int64_t existingBytes_ = 0;
  std::int64_t totalBytes_ = 0;
  std::int64_t completedBytes_ = 0;
  std::int64_t lastNotifyBytes_ = 0;
  std::map<std::string, KeyParts, std::less<>> keys_;
};
