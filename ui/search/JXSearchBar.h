// The search bar of the dark screens: the platform's bar restyled (black,
// translucent; clear on system 7 and later) with light text and the dark
// keyboard, and a small white spinner that covers the magnifying glass
// inside the text field while startActivity() runs it. The catalog and home
// screens use it and hold it in their pull-down header. Main thread only.
#pragma once

#include "platform/Ref.h"
#include "platform/ui/controls/ActivityIndicatorView.h"
#include "platform/ui/controls/SearchBar.h"

class JXSearchBar : public platform::ui::SearchBar {
 public:
  using Rect = platform::ui::Rect;
  using TextField = platform::ui::TextField;

  void initWithFrame(Rect frame) override;
  // Makes the spinner and styles the bar's text field.
  void configureSubviews();
  // The bar's text field: the first text field among the direct subviews
  // of its content view (system 7 and later) or of the bar; null when none.
  Ref<TextField> searchBarTextField() const;
  // The platform's layout, then the spinner into the field's left view,
  // centred there (on every pass).
  void layoutSubviews() override;
  void startActivity();
  void stopActivity();

  const Ref<platform::ui::ActivityIndicatorView>& activityIndicator() const { return activityIndicator_; }
  const Ref<TextField>& searchTextField() const { return searchTextField_; }

 private:
  Ref<platform::ui::ActivityIndicatorView> activityIndicator_;
  Ref<TextField> searchTextField_;
};
