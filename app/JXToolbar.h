// The toolbar of the navigation controllers: on system 7 and later it keeps
// a half-transparent layer of its bar tint at sublayer index 1.
#pragma once

#include "platform/ui/controls/Toolbar.h"

class JXToolbar : public platform::ui::Toolbar {
 public:
  // Made on first use: a plain layer of opacity 0.5 added to our layer.
  const Ref<platform::ui::Layer>& extraColorLayer();
  void layoutSubviews() override;
  void setBarTintColor(std::optional<platform::ui::Color> color) override;

 private:
  Ref<platform::ui::Layer> extraColorLayer_;
};
