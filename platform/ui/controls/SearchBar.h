// The search bar: a bar (44 points high) holding one search field, a
// rounded text field whose left view is an image view with the search
// icon. On the flat look (system 7 and later) the field sits in a content
// view, the bar's first subview; before it the field is a direct subview of
// the bar, above its background.
//
// Look: a bar style (default 0, black 1), translucency and a bar tint; a
// background image replaces the drawn bar, a field background image the
// drawn field. Appearance keys (class "SearchBar"): "barStyle" (int),
// "barTintColor" (Color), "searchBarStyle" (int, kept), "backgroundImage",
// "searchFieldBackgroundImage:0" and "searchIcon:0" (Ref<Image>).
//
// Editing is the field's: begin and end ask shouldBeginEditing and
// shouldEndEditing, each edit calls textDidChange with the new text, return
// calls searchButtonClicked.
//
// A "Cancel" button at the right end of the field while showsCancelButton
// (cancelButtonClicked). A scope bar below the field while showsScopeBar and
// there are scope titles: the bar is then 88 points high, and a tap on
// another segment sets selectedScopeButtonIndex and calls
// selectedScopeButtonIndexDidChange. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/SegmentedControl.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/controls/Toolbar.h"

namespace platform::ui {

class SearchBar : public View {
 public:
  static constexpr double kHeight = 44;

  void initWithFrame(Rect frame) override;

  BarStyle barStyle() const { return look_.style; }
  void setBarStyle(BarStyle style);
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool translucent);
  const std::optional<Color>& barTintColor() const { return look_.barTint; }
  void setBarTintColor(std::optional<Color> color);
  long searchBarStyle() const { return searchBarStyle_; }
  void setSearchBarStyle(long style) { searchBarStyle_ = style; }
  const Ref<Image>& backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(Ref<Image> image);
  void setSearchFieldBackgroundImage(Ref<Image> image);
  void setSearchIcon(Ref<Image> image);

  const std::string& text() const;
  void setText(std::string text);
  const std::string& placeholder() const;
  void setPlaceholder(std::string placeholder);

  // The field, the first responder while the bar edits.
  Ref<TextField> searchField() const;
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

  bool showsCancelButton() const { return showsCancel_; }
  void setShowsCancelButton(bool shows, bool animated = false);
  const Ref<Button>& cancelButton() const { return cancel_; }
  bool showsScopeBar() const { return showsScope_; }
  void setShowsScopeBar(bool shows);
  const std::vector<std::string>& scopeButtonTitles() const { return scope_->titles(); }
  void setScopeButtonTitles(std::vector<std::string> titles);
  long selectedScopeButtonIndex() const { return scope_->selectedSegmentIndex(); }
  void setSelectedScopeButtonIndex(long index);
  // The scope bar is part of the bar: shown with titles.
  bool scopeBarVisible() const { return showsScope_ && !scope_->titles().empty(); }
  const Ref<SegmentedControl>& scopeBar() const { return scope_; }

  std::function<bool(SearchBar&)> shouldBeginEditing;
  std::function<bool(SearchBar&)> shouldEndEditing;
  std::function<void(SearchBar&, const std::string&)> textDidChange;
  std::function<void(SearchBar&)> searchButtonClicked;
  std::function<void(SearchBar&)> cancelButtonClicked;
  std::function<void(SearchBar&, long)> selectedScopeButtonIndexDidChange;

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  void applyAppearance() override;
  void drawDefaultLook(const Layer& layer, GraphicsContext& context) const override;
  void describeAttributes(std::vector<std::string>& out) const override;

 private:
  class Field;
  Rect fieldFrame(Rect container) const;

  BarLook look_;
  bool translucent_ = false;
  long searchBarStyle_ = 0;
  bool explicitBackground_ = false;
  bool explicitIcon_ = false;
  Ref<Image> backgroundImage_;
  Ref<View> content_;  // the flat look only
  Ref<Field> field_;
  Ref<ImageView> icon_;
  Ref<Button> cancel_;
  Ref<SegmentedControl> scope_;
  bool showsCancel_ = false;
  bool showsScope_ = false;
};

}  // namespace platform::ui
