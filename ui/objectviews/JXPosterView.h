// JXPosterView: a plain view that holds one image view, the poster; its
// owner creates, places and fills it.
#pragma once

#include "platform/ui/controls/ImageView.h"
#include "platform/ui/view/View.h"

class JXPosterView : public platform::ui::View {
 public:
  const Ref<platform::ui::ImageView>& poster() const { return poster_; }
  void setPoster(Ref<platform::ui::ImageView> poster) { poster_ = std::move(poster); }

 private:
  Ref<platform::ui::ImageView> poster_;
};
