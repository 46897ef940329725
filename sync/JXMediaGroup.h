// The media keys of one sync item that share a local sync state, and the
// stored media objects of those keys once loaded: the unsynced-content
// groups of the sync item screen.
//
// Threads: every accessor is atomic (one lock per group); the loader fills
// the objects on a background queue before the screen reads them on main.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Object.h"
#include "platform/Ref.h"

class JXCMediaObject;

class JXMediaGroup : public platform::Object {
 public:
  using Keys = std::vector<std::string>;
  using Objects = std::map<std::string, Ref<JXCMediaObject>>;
  JXMediaGroup(int syncState, Keys keys);
  ~JXMediaGroup() override;

  int syncState() const { return syncState_; }
  Keys keys() const;
  void setKeys(Keys keys);
  Objects mediaObjects() const;
  Ref<JXCMediaObject> mediaObjectForKey(const std::string& key) const;
  void setMediaObject(const std::string& key, Ref<JXCMediaObject> object);
  void removeMediaObject(const std::string& key);
  // "<JXMediaGroup: %p syncState=%d keys=%@ mediaObjects=%@>".
  std::string description() const override;

 private:
  const int syncState_;
  mutable std::mutex mutex_;
  Keys keys_;
  Objects mediaObjects_;
};
