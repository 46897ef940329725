// The header of the video-clip section of the global search results: the
// title "VIDEO CLIPS" and, at its right end, the credit "POWERED BY" beside
// the logo of the clip search service. Every frame change lays the credit
// out again (x W - 102 for the logo box, 94 wide; the label's right edge 4
// points, or 6 on tablets, left of it). Main thread only.
//
// The title and the bar behind it stand here on a plain view, laid out as
// the section headers of the browsing screens lay theirs out.
#pragma once

#include "platform/Ref.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/view/View.h"

// The packaged name of the logo.
inline constexpr const char* kJXOnlineSearchLogoImageName = "logo-videosurf.png";

class JXOnlineSearchSectionHeaderView : public platform::ui::View {
 public:
  using Rect = platform::ui::Rect;

  void initWithFrame(Rect frame) override;
  void setFrame(Rect frame) override;

  const Ref<platform::ui::Label>& titleLabel() const { return titleLabel_; }
  const Ref<platform::ui::View>& backgroundView() const { return backgroundView_; }
  const Ref<platform::ui::Label>& poweredByLabel() const { return poweredByLabel_; }
  const Ref<platform::ui::ImageView>& logoView() const { return logoView_; }

 private:
  Ref<platform::ui::Label> titleLabel_;
  Ref<platform::ui::View> backgroundView_;
  Ref<platform::ui::Label> poweredByLabel_;
  Ref<platform::ui::ImageView> logoView_;
};
