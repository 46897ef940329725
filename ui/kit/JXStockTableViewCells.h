// The ready-made cells of the styled screens: text, image and accessory
// (JXDefaultTableViewCell), a spinning accessory (JXActivityTableViewCell),
// an italic grey note that never highlights (JXInformativeTableViewCell),
// and the paging row's spinner over "Loading" (JXLoadingTableViewCell, a
// plain cell).
#pragma once

#include <optional>
#include <string>

#include "platform/ui/controls/ActivityIndicatorView.h"
#include "platform/ui/controls/Label.h"
#include "ui/kit/JXStyledTableViewCell.h"

// Used both to dequeue and to create the cell; the two must match or no cell would ever be reused.
// A cell of another class under the same identifier fails the cast and a new one is made.
inline constexpr const char* kJXDefaultTableViewCellIdentifier = "DefaultTableViewCell";
inline constexpr const char* kJXLoadingTableViewCellIdentifier = "LoadingCell";

class JXDefaultTableViewCell : public JXStyledTableViewCell {
 public:
  // Keeps the platform's default text font.
  static Ref<JXDefaultTableViewCell> reusableCellForTableView(platform::ui::TableView& table);
  // The full form, to which the two shorter overloads lead, so a change to how the row is filled
  // belongs here.
  static Ref<JXDefaultTableViewCell> cellForTableView(platform::ui::TableView& table, const std::string& text,
                                                      Ref<platform::ui::Image> image,
                                                      platform::ui::TableViewCellAccessoryType accessory);
  // Rows get the disclosure arrow unless the caller names an accessory; pass one explicitly for a
  // row that opens nothing.
  static Ref<JXDefaultTableViewCell> cellForTableView(platform::ui::TableView& table, const std::string& text,
                                                      Ref<platform::ui::Image> image) {
    return cellForTableView(table, text, std::move(image),
                            platform::ui::TableViewCellAccessoryType::disclosureIndicator);
  }
  // The null image is passed on and set, which clears a picture left by the row that used the cell
  // before.
  static Ref<JXDefaultTableViewCell> cellForTableView(platform::ui::TableView& table, const std::string& text) {
    return cellForTableView(table, text, nullptr);
  }
};

class JXActivityTableViewCell : public JXStyledTableViewCell {
 public:
  // Shows the spinner and starts it.
  static Ref<JXActivityTableViewCell> reusableCellForTableView(platform::ui::TableView& table);
  // Installs the spinner as the accessory view without starting it; reusableCellForTableView does
  // that.
  void initWithStyle(Style style, std::string reuseIdentifier) override;
};

class JXInformativeTableViewCell : public JXStyledTableViewCell {
 public:
  // The 2.0f matters: 2 / 3 in integers would be 0, which is black. Being static, it can be asked
  // without a cell.
  static Color defaultTextColorOfClass() { return Color::white(2.0f / 3); }  // light grey
  // Gives the same colour through a virtual call, so code that holds only the base type gets this
  // class's grey.
  Color classDefaultTextColor() const override { return defaultTextColorOfClass(); }
  // Italic system font of size 17.
  static Ref<JXInformativeTableViewCell> reusableCellForTableView(platform::ui::TableView& table);
  static Ref<JXInformativeTableViewCell> reusableCellForTableView(platform::ui::TableView& table,
                                                                  const std::string& text);
  // Turns selection off once, at creation; reuse does not set it again.
  void initWithStyle(Style style, std::string reuseIdentifier) override;
};

// Has its own spinner and label in place of the built-in text label, placed by layoutSubviews at
// fixed heights.
class JXLoadingTableViewCell : public platform::ui::TableViewCell {
 public:
  static Ref<JXLoadingTableViewCell> reusableCellForTableView(platform::ui::TableView& table);
  void initWithStyle(platform::ui::TableViewCellStyle style, std::string reuseIdentifier) override;
  const Ref<platform::ui::ActivityIndicatorView>& activityIndicator() const { return activityIndicator_; }
  const Ref<platform::ui::Label>& label() const { return label_; }
  void layoutSubviews() override;

 private:
  // Both are null until initWithStyle has run, and layoutSubviews uses them unchecked.
  Ref<platform::ui::ActivityIndicatorView> activityIndicator_;
  Ref<platform::ui::Label> label_;
};
