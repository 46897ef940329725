// One full-width coloured button in a row; a tap tells the delegate. Cells
// of different colours have different reuse identifiers, so they are never
// reused for one another.
#pragma once

#include <optional>

#include "platform/ui/table/TableViewCell.h"
#include "ui/kit/JXScrubbingControls.h"

class JXButtonTableCell;

class JXButtonTableCellDelegate {
 public:
  virtual ~JXButtonTableCellDelegate() = default;
  virtual void tableCellButtonTouched(JXButtonTableCell& cell) = 0;
};

inline constexpr const char* kJXButtonTableCellIdentifier = "ButtonTableCell";

class JXButtonTableCell : public platform::ui::TableViewCell {
 public:
  // Null: the destructive-button colour.
  explicit JXButtonTableCell(std::optional<platform::ui::Color> color = std::nullopt) : color_(color) {}
  static Ref<JXButtonTableCell> reusableCellForTableView(platform::ui::TableView& table);
  static Ref<JXButtonTableCell> reusableCellForTableView(platform::ui::TableView& table, platform::ui::Color color);
  void initWithStyle(platform::ui::TableViewCellStyle style, std::string reuseIdentifier) override;

  const Ref<JXGlassButton>& button() const { return button_; }
  JXButtonTableCellDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(WeakRef<JXButtonTableCellDelegate> delegate) { delegate_ = std::move(delegate); }
  platform::ui::Rect buttonRect() const;
  void layoutSubviews() override;

 private:
  std::optional<platform::ui::Color> color_;
  Ref<JXGlassButton> button_;
  WeakRef<JXButtonTableCellDelegate> delegate_;
};
