/*
 * Supplies the fixed colours of the screens and reads colours from hexadecimal text.
 * colorFromHexString() gets three numbers on the 0-255 scale from rgbFromHex() and divides them
 * down to 0-1. Text of an unusable length gives a fixed fallback colour, not an error, so callers
 * cannot tell it from a real one.
 */
#include "ui/kit/UIColorAdditions.h"

#include <cctype>
#include <string>

using platform::ui::Color;

Color UIColor::settingLabelColor() { return Color::white(0.8f, 1.0f); }
Color UIColor::settingValueColor() { return Color::white(0.8f, 1.0f); }
Color UIColor::lightOrangeColor() { return Color::rgb(1.0f, 0.6f, 0.0f, 1.0f); }
Color UIColor::offWhiteColor() { return Color::rgb(171 / 255.0f, 171 / 255.0f, 171 / 255.0f, 1.0f); }
Color UIColor::veryDarkBackgroundColor() { return Color::white(0.08f, 0.5f); }
Color UIColor::destructiveButtonColor() { return Color::rgb(207 / 256.0f, 43 / 256.0f, 45 / 256.0f, 1.0f); }
Color UIColor::zelkVeryDarkColorWithAlpha(float a) { return Color::rgb(23 / 255.0f, 23 / 255.0f, 23 / 255.0f, a); }
Color UIColor::zelkVeryDarkColor() { return zelkVeryDarkColorWithAlpha(1.0f); }
Color UIColor::zelkDarkerColorWithAlpha(float a) { return Color::rgb(32 / 255.0f, 32 / 255.0f, 32 / 255.0f, a); }
Color UIColor::zelkDarkerColor() { return zelkDarkerColorWithAlpha(1.0f); }
Color UIColor::zelkDarkColorWithAlpha(float a) { return Color::rgb(42 / 255.0f, 42 / 255.0f, 42 / 255.0f, a); }
Color UIColor::zelkDarkColor() { return zelkDarkColorWithAlpha(1.0f); }

namespace {

// A hexadecimal number from the start of `pair`, stopping at the first
// character that is not a digit.
float readHexPair(std::string_view pair) {
  unsigned value = 0;
  for (char c : pair) {
    // Only upper-case letters count as digits, so the caller must convert the text first. "FF"
    // gives 15 * 16 + 15 = 255, "1G" gives 1 and "G1" gives 0.
    int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (digit < 0) break;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<float>(value);
}

}  // namespace

std::array<float, 3> UIColor::rgbFromHex(std::string_view text) {
  // (1, 0, 0) on the 0-255 scale: nearly black, not red.
  const std::array<float, 3> unreadable{1.0f, 0.0f, 0.0f};
  // The casts to unsigned char matter here and below: the character functions are undefined for
  // negative values, which bytes above 127 can be in a plain char.
  size_t start = 0, end = text.size();
  while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  std::string s(text.substr(start, end - start));
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Three characters are repeated as a block: "1AF" becomes "1AF1AF" and reads as 26, 241, 175.
  if (s.size() == 3) s += s;
  else if (s.size() < 6) return unreadable;
  // Removed after the first length test: "0x1A2B3C" passes with eight characters and leaves six,
  // while "0xFFFF" passes with six but leaves four and is refused next. No other prefix is
  // removed, so "#1A2B3C" is refused as well.
  if (s.rfind("0X", 0) == 0) s.erase(0, 2);
  if (s.size() != 6) return unreadable;
  std::string_view v(s);
  return {readHexPair(v.substr(0, 2)), readHexPair(v.substr(2, 2)), readHexPair(v.substr(4, 2))};
}

Color UIColor::colorFromHexString(std::string_view text, float alpha) {
  // "FF9900" reads as 255, 153, 0 and becomes 1.0, 0.6, 0.0, the same shade as lightOrangeColor().
  auto rgb = rgbFromHex(text);
  return Color::rgb(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, alpha);
}
