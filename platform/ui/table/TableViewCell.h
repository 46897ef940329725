// Table cells: one row of a table. A content view holding a text label, a
// detail label (by style) and an image view, all made on first use; an
// accessory at the right end; in editing, an editing control on the left
// and a reorder control on the right; a delete confirmation button.
//
// Made with TableViewCell::withStyle<T>(style, identifier): the constructor,
// then the virtual initWithStyle() (subclasses call the base's first).
// The table sets selection, highlight and editing; subclasses that paint
// their own look override setSelected/setHighlighted and call the base.
// Main thread only.
#pragma once

#include <string>

#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/view/View.h"

namespace platform::ui {

class TableView;

enum class TableViewCellStyle { defaultStyle = 0, value1 = 1, value2 = 2, subtitle = 3 };
enum class TableViewCellAccessoryType {
  none = 0,
  disclosureIndicator = 1,
  detailDisclosureButton = 2,
  checkmark = 3,
  detailButton = 4,
};
enum class TableViewCellSelectionStyle { none = 0, blue = 1, gray = 2, defaultStyle = 3 };
enum class TableViewCellEditingStyle { none = 0, deleteStyle = 1, insert = 2 };

class TableViewCell : public View {
 public:
  static constexpr double kDefaultHeight = 44;
  static constexpr double kTextMargin = 15;
  static constexpr double kAccessoryWidth = 20;
  static constexpr double kEditingControlWidth = 38;
  static constexpr double kReorderControlWidth = 38;
  static constexpr double kDeleteButtonWidth = 82;

  template <class T = TableViewCell, class... Args>
  static Ref<T> withStyle(TableViewCellStyle style, std::string reuseIdentifier, Args&&... args) {
    auto cell = makeRef<T>(std::forward<Args>(args)...);
    cell->initWithStyle(style, std::move(reuseIdentifier));
    return cell;
  }
  virtual void initWithStyle(TableViewCellStyle style, std::string reuseIdentifier);

  TableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  const Ref<View>& contentView() const { return contentView_; }
  // Made on first use.
  Label& textLabel();
  Label* detailTextLabel();  // null for the default style
  ImageView& imageView();
  bool hasTextLabel() const { return textLabel_ != nullptr; }

  TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  virtual void setAccessoryType(TableViewCellAccessoryType type);
  const Ref<View>& accessoryView() const { return accessoryView_; }
  void setAccessoryView(Ref<View> view);
  TableViewCellAccessoryType editingAccessoryType() const { return editingAccessoryType_; }
  void setEditingAccessoryType(TableViewCellAccessoryType type);
  // Shown in place of the editing accessory type while editing.
  const Ref<View>& editingAccessoryView() const { return editingAccessoryView_; }
  void setEditingAccessoryView(Ref<View> view);
  // The accessory shown now (the custom view, else the stock one); null for none.
  Ref<View> shownAccessory() const;

  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  virtual void setSelectionStyle(TableViewCellSelectionStyle style);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected, bool animated);
  void setSelected(bool selected) { setSelected(selected, false); }
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted, bool animated);
  void setHighlighted(bool highlighted) { setHighlighted(highlighted, false); }

  bool isEditing() const { return editing_; }
  virtual void setEditing(bool editing, bool animated);
  bool showsReorderControl() const { return showsReorderControl_; }
  void setShowsReorderControl(bool on);
  bool showingDeleteConfirmation() const { return deleteButton_ != nullptr; }
  // The button of the delete confirmation, the editing control and the
  // reorder control (null while not shown).
  const Ref<Button>& deleteConfirmationButton() const { return deleteButton_; }
  const Ref<Button>& editingControl() const { return editingControl_; }
  const Ref<View>& reorderControl() const { return reorderControl_; }

  const Ref<View>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(Ref<View> view);
  const Ref<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(Ref<View> view);

  // Before the table hands a dequeued cell out.
  virtual void prepareForReuse();

  void layoutSubviews() override;
  void describeAttributes(std::vector<std::string>& out) const override;

  // Called by the table.
  // The separator line at the bottom, `left` and `right` points in from the edges.
  void setSeparator(bool shown, Color color, double left, double right);
  void setEditingStyleShown(TableViewCellEditingStyle style) { editingStyle_ = style; }
  void showDeleteConfirmation(const std::string& title);
  void hideDeleteConfirmation();
  void setTable(TableView* table) { table_ = table; }
  TableView* table() const { return table_; }

 protected:
  void updateSelectionLook();

 private:
  void placeSeparator(double height);
  void updateAccessory();
  void updateEditingControls();

  TableViewCellStyle style_ = TableViewCellStyle::defaultStyle;
  std::string reuseIdentifier_;
  Ref<View> contentView_;
  Ref<Label> textLabel_;
  Ref<Label> detailTextLabel_;
  Ref<ImageView> imageView_;
  TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::none;
  TableViewCellAccessoryType editingAccessoryType_ = TableViewCellAccessoryType::none;
  Ref<View> accessoryView_;
  Ref<View> editingAccessoryView_;
  Ref<View> stockAccessory_;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::blue;
  bool selected_ = false;
  bool highlighted_ = false;
  bool editing_ = false;
  bool showsReorderControl_ = false;
  TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::none;
  Ref<Button> editingControl_;
  Ref<View> reorderControl_;
  Ref<Button> deleteButton_;
  Ref<View> backgroundView_;
  Ref<View> selectedBackgroundView_;
  Ref<View> stockSelectedBackground_;
  Ref<Layer> separator_;
  double separatorLeft_ = 0, separatorRight_ = 0;
  TableView* table_ = nullptr;
};

}  // namespace platform::ui
