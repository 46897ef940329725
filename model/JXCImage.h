// A decoded image that the views show for an item or a list (a thumbnail).
// The model only keeps and drops it, so it stays opaque here: the view
// toolkit's images derive from it and the views that draw them cast back.
#pragma once

#include "platform/Object.h"
#include "platform/Ref.h"

class JXCImage : public platform::Object {
 public:
  ~JXCImage() override = default;
};
