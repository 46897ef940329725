// Picker views: side-by-side wheels (components) of rows; the row on the
// middle line of each wheel is its selection.
//
// Contract (main thread only):
// - The data source gives the number of components and of rows in each;
//   the delegate widths, row heights, titles or row views, and hears the
//   user's choices. Both are held weakly and asked again on reload.
// - Each wheel is a scroll view (ScrollView.h: drags one to one, fling and
//   bounce on the platform clock). Where a wheel comes to rest it snaps to
//   the nearest row (kSnapDuration); a tap on a row off the middle line
//   turns the wheel to it. Once the wheel rests on a row other than the
//   one selected before, didSelectRow is sent: only for the user's turns,
//   never for selectRow() or a reload.
// - Row views only for rows in view; a view that leaves is offered to
//   viewForRow as the reusing view (the last one to leave first). Without
//   a row view the title is shown in a label of the picker's own.
// - A zero frame takes the natural size (320 x 216). Components without a
//   width of the delegate's share what the others leave.
// - selectedRowInComponent is -1 for a component without rows (or out of
//   range). A reload keeps each selection, moved inside the new rows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Ref.h"
#include "platform/ui/core/Font.h"
#include "platform/ui/view/View.h"

namespace platform::ui {

class PickerView;
class ScrollView;

class PickerViewDataSource {
 public:
  virtual ~PickerViewDataSource();
  virtual long numberOfComponentsInPickerView(PickerView& pickerView) = 0;
  virtual long numberOfRowsInComponent(PickerView& pickerView, long component) = 0;
};

class PickerViewDelegate {
 public:
  virtual ~PickerViewDelegate();
  // nullopt: a share of the width / the picker's row height.
  virtual std::optional<double> widthForComponent(PickerView& /*pickerView*/, long /*component*/) {
    return std::nullopt;
  }
  virtual std::optional<double> rowHeightForComponent(PickerView& /*pickerView*/, long /*component*/) {
    return std::nullopt;
  }
  virtual std::optional<std::string> titleForRow(PickerView& /*pickerView*/, long /*row*/, long /*component*/) {
    return std::nullopt;
  }
  // Null: the title is shown. `reusingView` is a view that left the wheel, or null.
  virtual Ref<View> viewForRow(PickerView& /*pickerView*/, long /*row*/, long /*component*/,
                               const Ref<View>& /*reusingView*/) {
    return nullptr;
  }
  virtual void didSelectRow(PickerView& /*pickerView*/, long /*row*/, long /*component*/) {}
};

class PickerView : public View {
 public:
  static constexpr double kNaturalWidth = 320;
  static constexpr double kNaturalHeight = 216;
  static constexpr double kComponentSpacing = 5;
  static constexpr double kSideMargin = 10;
  static constexpr double kSnapDuration = 0.2;
  // The default row height: 32 points from system 7 on, 44 before.
  static double defaultRowHeight();

  PickerView();
  ~PickerView() override;
  void initWithFrame(Rect frame) override;

  PickerViewDataSource* dataSource() const { return dataSource_.lock().get(); }
  void setDataSource(WeakRef<PickerViewDataSource> dataSource);
  PickerViewDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(WeakRef<PickerViewDelegate> delegate);

  bool showsSelectionIndicator() const { return showsSelectionIndicator_; }
  void setShowsSelectionIndicator(bool on);
  // The title labels' look (system 21 points, black by default).
  const Font& titleFont() const { return titleFont_; }
  void setTitleFont(const Font& font);
  Color titleColor() const { return titleColor_; }
  void setTitleColor(Color color);

  long numberOfComponents() const;
  long numberOfRowsInComponent(long component) const;
  Size rowSizeForComponent(long component) const;
  void reloadAllComponents();
  void reloadComponent(long component);
  // Turns the wheel to the row without telling the delegate.
  void selectRow(long row, long component, bool animated);
  long selectedRowInComponent(long component) const;
  // The view shown for the row, or null when the row is not in view.
  Ref<View> viewForRow(long row, long component) const;
  // The wheel of a component (the test driver turns it), or null.
  Ref<ScrollView> wheelForComponent(long component) const;
  // True while a wheel moves (dragged, flung or snapping).
  bool isTurning() const;

  void setFrame(Rect frame) override;
  void setBounds(Rect bounds) override;
  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  void describeAttributes(std::vector<std::string>& out) const override;

  class Wheel;

 private:
  friend class Wheel;
  void ensureLoaded() const;
  void load();
  void placeWheels();
  Ref<View> makeRowView(long row, long component, Ref<View> reusing);
  void wheelDidSettle(long component, long row);

  WeakRef<PickerViewDataSource> dataSource_;
  WeakRef<PickerViewDelegate> delegate_;
  bool showsSelectionIndicator_ = false;
  bool loaded_ = false;
  Font titleFont_ = Font::systemFont(21);
  Color titleColor_ = Color::black();
  std::vector<Ref<Wheel>> wheels_;
  Ref<View> topLine_, bottomLine_;
};

}  // namespace platform::ui
