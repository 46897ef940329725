// An item slot whose object has not been fetched yet; lists hold it in its
// place and test for it by class.
#pragma once

#include "model/JXCBaseObject.h"

class JXCPlaceholderObject : public JXCBaseObject {
  JXC_CLASS(JXCPlaceholderObject, JXCBaseObject)
 public:
  ~JXCPlaceholderObject() override;
};
