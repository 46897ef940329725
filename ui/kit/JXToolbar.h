// The toolbar of the navigation controllers: on system 7 and later it keeps
// a half-transparent layer of its bar tint at sublayer index 1. Bounds
// observers hear every change of its frame or bounds (the main navigation
// controller's badge overlay follows it); an observer is removed by its id.
#pragma once

#include <functional>
#include <map>

#include "platform/ui/controls/Toolbar.h"

class JXToolbar : public platform::ui::Toolbar {
 public:
  // Made on first use: a plain layer of opacity 0.5 added to our layer.
  const Ref<platform::ui::Layer>& extraColorLayer();
  void layoutSubviews() override;
  void setBarTintColor(std::optional<platform::ui::Color> color) override;
  void setFrame(platform::ui::Rect frame) override;
  void setBounds(platform::ui::Rect bounds) override;
  unsigned long addBoundsObserver(std::function<void()> observer);
  void removeBoundsObserver(unsigned long id);
  std::size_t boundsObserverCount() const { return boundsObservers_.size(); }

 private:
  void boundsChanged();
  std::map<unsigned long, std::function<void()>> boundsObservers_;
  unsigned long nextObserver_ = 1;
  Ref<platform::ui::Layer> extraColorLayer_;
};
