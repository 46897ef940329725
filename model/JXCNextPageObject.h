// The "more" entry of a paged plug-in list (a directory element with paging
// "1"); its path is the path of the next page. The container keeps it apart
// from its children.
#pragma once

#include <mutex>

#include "model/JXCDirectoryObject.h"

class JXCNextPageObject : public JXCDirectoryObject {
  JXC_CLASS(JXCNextPageObject, JXCDirectoryObject)
 public:
  ~JXCNextPageObject() override;

  // Serialises the loading of the page this entry stands for (re-entrant:
  // the list's paging takes it twice on one thread).
  std::recursive_mutex& pageLock() const { return pageLock_; }

 private:
  mutable std::recursive_mutex pageLock_;
};
