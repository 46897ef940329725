// The section headers and footers of the styled table screens, measured
// and built from their titles, and the styled table's look. The screens'
// delegate methods call these; nothing is cached (a new view every time).
//
// Margins are narrow on a phone, or in a navigation controller that is not
// in a form sheet nor in a tab bar controller; wide otherwise. The screen
// says which.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/table/TableView.h"

struct JXStyledTableSections {
  using Size = platform::ui::Size;
  using TableView = platform::ui::TableView;

  static platform::ui::Font headerFont();  // bold 16
  // (table width - 40 narrow or - 76 wide, the largest float).
  static Size headerConstraintSize(const TableView& table, bool wideMargins);
  // Zero for no title.
  static Size sizeForHeader(const std::optional<std::string>& title, const TableView& table, bool wideMargins);
  // 0 without a title, else the title's height + 22.
  static double heightForHeader(const std::optional<std::string>& title, const TableView& table, bool wideMargins);
  // An empty view without a title.
  static Ref<platform::ui::View> viewForHeader(const std::optional<std::string>& title, const TableView& table,
                                               bool wideMargins);
  // The note's height + 20 (20 without a note).
  static double heightForFooter(const std::optional<std::string>& title, const TableView& table, bool wideMargins);
  static Ref<platform::ui::View> viewForFooter(const std::optional<std::string>& title, const TableView& table,
                                               bool wideMargins);
  // The look of a styled table: a very dark opaque background view, white
  // scroll indicators, no separators.
  static void styleTable(TableView& table);
};
