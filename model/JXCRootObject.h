// A directory that roots a content area: library sections, channels and the
// queue, recommendations and channels roots derive from it. The `root` of
// items and containers is of this class.
#pragma once

#include "model/JXCDirectoryObject.h"

class JXCRootObject : public JXCDirectoryObject {
  JXC_CLASS(JXCRootObject, JXCDirectoryObject)
 public:
  ~JXCRootObject() override;
};
