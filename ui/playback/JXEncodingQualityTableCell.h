// The rows of the streaming quality choice: the settings row that shows
// the chosen level of one quality setting (and keeps what it is bound to,
// for the settings screen to read back when tapped), and a level row of
// the picker. Both use the value style.
#pragma once

#include <string>

#include "ui/kit/JXStyledTableViewCell.h"

inline constexpr const char* kJXEncodingQualityTableCellIdentifier = "EncodingQualityTableCell";
inline constexpr const char* kJXEncodingQualityOptionTableCellIdentifier = "EncodingQualityTableCellOption";

class JXEncodingQualityTableCell : public JXStyledTableViewCell {
 public:
  // Detail: the level's long label when the table is wider than 480
  // points, else its short label; title: the localized name.
  static Ref<JXEncodingQualityTableCell> reusableCellForTableView(platform::ui::TableView& table,
                                                                  const std::string& name,
                                                                  const Ref<platform::Object>& object,
                                                                  const std::string& keyPath,
                                                                  const std::string& autoKeyPath);
  Ref<platform::Object> object() const { return object_.lock(); }
  const std::string& keyPath() const { return keyPath_; }
  const std::string& autoKeyPath() const { return autoKeyPath_; }

 private:
  WeakRef<platform::Object> object_;
  std::string keyPath_;
  std::string autoKeyPath_;
};

class JXEncodingQualityOptionTableCell : public JXStyledTableViewCell {
 public:
  // Title: the level's long label; detail in the italic system font, light grey.
  static Ref<JXEncodingQualityOptionTableCell> reusableCellForTableView(platform::ui::TableView& table, long quality);
};
