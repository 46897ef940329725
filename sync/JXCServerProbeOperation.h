// The walk of one media server in a sync run: the server probe checks that
// the server answers, queues the server's sync containers on a queue of its
// own (at most two directory downloads at a time, each of which may queue
// more), stores every container reply in sync storage and records what the
// later steps of the run need: the parts of each sync item, the server's
// resource files and the local files the clean-up keeps.
//
// Threads: the probe's main() runs on the sync manager's queue and waits
// for its own queue; the directory downloads call back into it from up to
// two threads. Each shared collection has its own lock; when two are held
// the part dictionary's comes first, then the local paths'.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/JXCModelFoundation.h"
#include "platform/Ref.h"
#include "platform/Value.h"
#include "sync/JXCSyncOperation.h"

class JXCBaseObject;
class JXCContainer;
class JXCMediaObject;
class JXCMediaPart;
class JXCServer;
class JXCServerProbeOperation;

// Posted on the main queue when a probe starts; object: the server.
inline constexpr std::string_view JXCSyncWillProbeServerNotification = "JXCSyncWillProbeServer";

// Sync item id -> the parts to download for it, and every media object of
// a recorded part (which keeps the parts' owners alive).
struct JXCSyncPartDictionary {
  std::mutex lock;
  std::map<std::int64_t, std::vector<Ref<JXCMediaPart>>> parts;
  std::vector<Ref<JXCMediaObject>> objects;
  // Sync items whose list could not be read in this run: their parts are
  // not decided and what is stored for them stays.
  std::set<std::int64_t> unreadable;
};

// A list of texts in the order added, with a look-up beside it.
class JXCSyncPathList {
 public:
  // Appends (also a text already listed).
  void add(std::string path);
  // Appends unless listed; true when it was added.
  bool addIfMissing(const std::string& path);
  bool contains(const std::string& path) const;
  std::vector<std::string> copy() const;
  size_t size() const;
  // The lock the list's own operations take; callers that must hold it
  // across several steps use it too.
  std::mutex& lock() const { return lock_; }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> paths_;
  std::unordered_multiset<std::string> index_;
};

struct JXCSyncServerList {
  std::mutex lock;
  std::vector<Ref<JXCServer>> servers;
};

// One container of a probe's server, loaded, compared with the copy of the
// previous run and stored.
class JXCDirectoryDownloadOperation final : public JXCSyncOperation {
 public:
  JXCDirectoryDownloadOperation(Ref<JXCContainer> container, const Ref<JXCServerProbeOperation>& probe);
  ~JXCDirectoryDownloadOperation() override;
  void main() override;
  // Also stops the container's running load.
  void cancel() override;
  const Ref<JXCContainer>& container() const { return container_; }

 private:
  Ref<JXCContainer> loadStoredContainer(const std::string& path) const;
  // A list that could not be read: everything its stored copy names (the
  // copy, its items' own copies, part and resource files, and the same for
  // stored sub-lists) survives the clean-up.
  void keepStoredCopy(const std::string& path, std::set<std::string>& visited) const;
  // Resolves a child of the stored list from the stored copy of its own path.
  void resolveFromStoredCopy(const Ref<JXCBaseObject>& child, const std::string& ownPath) const;

  const Ref<JXCContainer> container_;
  const WeakRef<JXCServerProbeOperation> probe_;
};

class JXCServerProbeOperation final : public JXCSyncOperation {
 public:
  JXCServerProbeOperation(Ref<JXCServer> server, std::shared_ptr<JXCSyncPartDictionary> partDictionary,
                          std::shared_ptr<JXCSyncPathList> resourceArray,
                          std::shared_ptr<JXCSyncPathList> localPathArray,
                          std::shared_ptr<JXCSyncServerList> serverArray);
  ~JXCServerProbeOperation() override;

  void main() override;
  // Also cancels the directory downloads.
  void cancel() override;

  // Queues the download of one container of the server, once per path.
  void syncContainerWithPath(const std::string& path);
  // Stores one container reply ("index.xml.gz", a zlib stream); without
  // data nothing is written, but the location is still kept.
  void writeXMLDataForPath(const std::shared_ptr<const platform::Bytes>& data, const std::string& path);
  void addPart(const Ref<JXCMediaPart>& part);
  void addResourceWithPath(const MFString& path);

  const Ref<JXCServer>& server() const { return server_; }
  const std::shared_ptr<JXCSyncPathList>& syncedPaths() const { return syncedPaths_; }
  const std::shared_ptr<JXCSyncPathList>& localPathArray() const { return localPathArray_; }
  const std::shared_ptr<JXCSyncPartDictionary>& partDictionary() const { return partDictionary_; }
  const std::shared_ptr<JXCSyncPathList>& resourceArray() const { return resourceArray_; }

 private:
  const Ref<JXCServer> server_;
  const Ref<platform::OperationQueue> queue_;
  const std::shared_ptr<JXCSyncPathList> syncedPaths_;
  const std::shared_ptr<JXCSyncPartDictionary> partDictionary_;
  const std::shared_ptr<JXCSyncPathList> resourceArray_;
  const std::shared_ptr<JXCSyncPathList> localPathArray_;
  const std::shared_ptr<JXCSyncServerList> serverArray_;
};
