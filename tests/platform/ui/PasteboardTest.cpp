// The general pasteboard's change count with and without a desktop
// clipboard attached.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/ui/app/Application.h"

using platform::ui::Pasteboard;

namespace {

// Takes the shared general pasteboard through three stages: its own storage, a desktop reached
// through a read and a write callback, and detached again. Counts are compared with the value read
// at the start, so the test does not depend on an untouched pasteboard.
TEST(PasteboardTest, TheCountFollowsEveryChangeOfTheContents) {
  auto& pasteboard = Pasteboard::general();
  const long start = pasteboard.changeCount();
  pasteboard.setString(std::string("one"));
  EXPECT_EQ(pasteboard.string(), "one");
  EXPECT_EQ(pasteboard.changeCount(), start + 1);
  EXPECT_EQ(pasteboard.changeCount(), start + 1) << "reading changes nothing";

  std::optional<std::string> desktop = "http://example.com/";
  int reads = 0;
  pasteboard.attachDesktop({[&] {
                              ++reads;
                              return desktop;
                            },
                            [&](const std::string& text) { desktop = text; }});
  EXPECT_EQ(pasteboard.string(), "http://example.com/");
  const long attached = pasteboard.changeCount();
  EXPECT_GT(attached, start + 1) << "other contents than before";
  EXPECT_EQ(pasteboard.changeCount(), attached) << "the same desktop text read again";
  desktop = "https://example.com/other";
  EXPECT_EQ(pasteboard.changeCount(), attached + 1);
  // The text itself is the same as before, so a comparison could not reveal this copy; the
  // explicit note is what raises the count.
  pasteboard.noteDesktopChange();  // the desktop reports a copy of the same text
  EXPECT_EQ(pasteboard.changeCount(), attached + 2);
  pasteboard.setString(std::string("written"));
  EXPECT_EQ(desktop, "written") << "a text set here goes to the desktop";
  EXPECT_GT(reads, 0);

  // Both callbacks capture locals by reference, so they have to be detached before the test
  // returns.
  pasteboard.attachDesktop({});
  EXPECT_EQ(pasteboard.string(), "written");
  pasteboard.setString(std::nullopt);
  EXPECT_EQ(pasteboard.string(), std::nullopt);
}

}  // namespace
