// The "more" entry of a paged plug-in list (a directory element with paging
// "1"); its path is the path of the next page. The container keeps it apart
// from its children.
#pragma once

#include "model/JXCDirectoryObject.h"

class JXCNextPageObject : public JXCDirectoryObject {
  JXC_CLASS(JXCNextPageObject, JXCDirectoryObject)
 public:
  ~JXCNextPageObject() override;
};
