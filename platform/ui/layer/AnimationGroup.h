// Two more animation records: a group of records run as one, and a layer
// transition. Main thread only, like Animation.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/layer/Animation.h"

namespace platform::ui {

// CAAnimationGroup: each member starts at its own `delay` inside the
// group's duration; the group is the one record the layer holds under its
// key, so removing it removes them all.
class AnimationGroup : public Animation {
 public:
  static Ref<AnimationGroup> make() { return makeRef<AnimationGroup>(); }
  AnimationGroup() : Animation("") {}
  std::vector<Ref<Animation>> animations;
};

// CATransition: the layer's new look comes in by `type` ("fade", "moveIn",
// "push", "reveal") from the side `subtype` names ("fromLeft", "fromRight",
// "fromTop", "fromBottom"). Added without a key it is held under
// "transition".
class Transition : public Animation {
 public:
  static Ref<Transition> make() { return makeRef<Transition>(); }
  Transition() : Animation("transition") {}
  std::string type = "fade";
  std::string subtype;
};

}  // namespace platform::ui
