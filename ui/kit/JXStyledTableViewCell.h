// The cells of the settings-like screens: the platform's selection look
// off, an orange highlight painted by the cell itself, light text on a dark
// background. Class-level defaults (style, text and background colours)
// are overridden by subclasses to change all their cells.
#pragma once

#include <string>
#include <typeinfo>

#include "platform/Object.h"
#include "platform/ui/table/TableView.h"

class JXStyledTableViewCell : public platform::ui::TableViewCell {
 public:
  using Color = platform::ui::Color;
  using Style = platform::ui::TableViewCellStyle;

  // Class-level defaults. defaultStyle() is static (hidden by subclasses,
  // read by the templates below); the colours are read at creation through
  // the virtual forms, so a subclass's own values apply to its cells.
  static Style defaultStyle() { return Style::defaultStyle; }
  static Color defaultTextColorOfClass() { return Color::white(0.9f); }
  static Color defaultBackgroundColorOfClass();
  virtual Color classDefaultTextColor() const { return defaultTextColorOfClass(); }
  virtual Color classDefaultBackgroundColor() const { return defaultBackgroundColorOfClass(); }

  // The receiving class's name followed by the style number.
  template <class T>
  static std::string reuseIdentifierFor(Style style) {
    return platform::demangledClassName(typeid(T)) + std::to_string(int(style));
  }
  // Dequeues (or makes) a T of the style, text font set for the OS version.
  template <class T = JXStyledTableViewCell>
  static Ref<T> reusableCellForTableView(platform::ui::TableView& table, Style style) {
    std::string identifier = reuseIdentifierFor<T>(style);
    auto cell = std::dynamic_pointer_cast<T>(table.dequeueReusableCellWithIdentifier(identifier));
    if (!cell) cell = platform::ui::TableViewCell::withStyle<T>(style, identifier);
    cell->textLabel().setFont(textFontForOS());
    return cell;
  }
  template <class T = JXStyledTableViewCell>
  static Ref<T> reusableCellForTableView(platform::ui::TableView& table) {
    return reusableCellForTableView<T>(table, T::defaultStyle());
  }
  // System 17 on 7.0 and later, bold 17 before.
  static platform::ui::Font textFontForOS();

  void initWithStyle(Style style, std::string reuseIdentifier) override;

  Color defaultTextColor() const { return defaultTextColor_; }
  void setDefaultTextColor(Color c) { defaultTextColor_ = c; }
  Color defaultBackgroundColor() const { return defaultBackgroundColor_; }
  // Re-applies the current highlighted state.
  void setDefaultBackgroundColor(Color c);
  bool shouldHighlight() const { return shouldHighlight_; }
  void setShouldHighlight(bool on) { shouldHighlight_ = on; }

  // Only decides whether the cell paints its highlight.
  void setSelectionStyle(platform::ui::TableViewCellSelectionStyle style) override;
  void setHighlight(bool on);
  void setSelected(bool selected, bool animated) override;
  void setHighlighted(bool highlighted, bool animated) override;
  void setAccessoryType(platform::ui::TableViewCellAccessoryType type) override;

 private:
  Color defaultTextColor_;
  Color defaultBackgroundColor_;
  bool shouldHighlight_ = true;
};
