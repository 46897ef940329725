// The user and friend-request cells (avatar answers checked by identity,
// rounding on pixels, the request controls' layout and taps) and the share
// screen (the UTF-16 limit, the counter, the thumbnail, the layout, the
// keyboard) and its service sheet.
#include <gtest/gtest.h>

#include <cmath>

#include "core/JXCStringAdditions.h"
#include "model/JXCSharingServiceObject.h"
#include "model/JXCUserObject.h"
#include "platform/Image.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Keyboard.h"
#include "platform/ui/controls/TextView.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/scroll/ScrollView.h"
#include "platform/ui/testing/Input.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/ui/account/AccountScreenTestSupport.h"
#include "ui/account/JXFriendRequestTableViewCell.h"
#include "ui/account/JXShareViewController.h"
#include "ui/account/JXSharingServiceActionSheet.h"
#include "ui/objectviews/JXObjectView.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using Strings = std::vector<std::string>;

namespace {

// Checks the avatar and friend-request cells and the share screen, partly through static functions
// on small made-up pictures and strings and partly on screens in a window. The cell tests give
// users and pictures directly to the cells, without the account service. The text limit, counter
// and thumbnail size are tested as plain functions first; the ShareScreen tests then see the same
// rules at work in layout and typing. Several checks compare object identity and not content, and
// picture changes need a turn of the main loop before they can be seen.
Ref<Image> opaqueImage(int w, int h, double scale = 1) {
  platform::Bytes rgba(static_cast<size_t>(w) * h * 4, 255);
  return Image::withBitmap(platform::Image::withPixels(w, h, std::move(rgba)), scale);
}

// The pixels are four bytes each, row after row without padding, with alpha last. In a picture 64
// wide, x 2 and y 1 read byte (64 + 2) * 4 + 3 = 267. The point must lie inside the picture, as
// nothing here checks it.
int alphaAt(const Image& image, int x, int y) {
  const auto& px = image.bitmap()->pixels();
  return px[(static_cast<size_t>(y) * image.bitmap()->width() + x) * 4 + 3];
}

// Makes a new object on each call, so two users with the same id and title are equal in content
// but not the same object.
Ref<JXCUserObject> user(const char* id, const char* title) {
  auto u = makeRef<JXCUserObject>();
  u->setUserID(std::string(id));
  u->setTitle(std::string(title));
  return u;
}

// Uses the plain UI fixture: these tests need neither a sign-in nor a service answer.
class UserCells : public zelk::test::UITest {};

TEST_F(UserCells, RoundingTouchesOnlyTheLeftCornersAsked) {
  auto image = opaqueImage(64, 64);
  EXPECT_EQ(JXUserTableViewCell::roundCornersOfImage(image, false, false), image);  // the same object
  struct Case {
    bool top, bottom;
    // What must come out clear. It mirrors the corners asked for, so a mix-up of top and bottom
    // fails the first two cases.
    bool topLeftClear, bottomLeftClear;
  } cases[] = {{true, false, true, false}, {false, true, false, true}, {true, true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.top) + std::to_string(c.bottom));
    auto rounded = JXUserTableViewCell::roundCornersOfImage(image, c.top, c.bottom);
    ASSERT_NE(rounded, nullptr);
    // Rounding must work at the picture's own pixel size and not rescale it.
    ASSERT_EQ(rounded->pixelWidth(), 64);
    ASSERT_EQ(rounded->pixelHeight(), 64);
    // Row 0 is the top of the picture.
    EXPECT_EQ(alphaAt(*rounded, 0, 0) == 0, c.topLeftClear);
    EXPECT_EQ(alphaAt(*rounded, 0, 63) == 0, c.bottomLeftClear);
    EXPECT_EQ(alphaAt(*rounded, 63, 0), 255);   // right corners stay square
    EXPECT_EQ(alphaAt(*rounded, 63, 63), 255);
    EXPECT_EQ(alphaAt(*rounded, 32, 32), 255);
    // The radius is 12 pixels: inside it along the diagonal is clear, past it not.
    EXPECT_EQ(alphaAt(*rounded, 2, c.top ? 2 : 61) , 0);
    // The corner's circle is centred 12 pixels in from both edges. The point 2 in is about 14.1
    // away from that centre and so cut off, while the centre itself stays opaque. At the bottom
    // the same points are rows 61 and 51, counted back from 63.
    EXPECT_EQ(alphaAt(*rounded, 12, c.top ? 12 : 51), 255);
  }
}

TEST_F(UserCells, AvatarAnswersAreCheckedByIdentity) {
  auto table = View::make<TableView>(Rect::make(0, 0, 320, 400));
  auto cell = JXUserTableViewCell::reusableCellForTableView(*table);
  EXPECT_EQ(cell->reuseIdentifier(), "UserTableViewCell");
  EXPECT_EQ(cell->selectionStyle(), TableViewCellSelectionStyle::none);
  // The two Anns have the same id and title, so only a check by identity can tell them apart.
  auto ann = user("1", "Ann"), annAgain = user("1", "Ann"), bob = user("2", "Bob");
  cell->setUser(ann);
  EXPECT_EQ(cell->textLabel().text(), "Ann");
  uitest::wait(0.2);  // no address: the loader answers without a picture
  auto fallback = cell->imageView().image();
  ASSERT_NE(fallback, nullptr);
  cell->setUser(bob);
  auto red = opaqueImage(64, 64);
  // An answer for another object, even an equal one, is dropped.
  cell->imageLoaded(red, annAgain);
  // This is the very object the cell showed before, as when a slow answer arrives after the cell
  // was given to another row.
  cell->imageLoaded(red, ann);
  // An accepted picture also lands a turn later, so without this turn the check below would pass
  // even if the stale answers were taken.
  uitest::turn();
  EXPECT_NE(cell->imageView().image(), red);
  // The answer for the shown user lands on the next turn, not at once.
  cell->imageLoaded(red, bob);
  EXPECT_NE(cell->imageView().image(), red);
  uitest::turn();
  EXPECT_EQ(cell->imageView().image(), red);
}

TEST_F(UserCells, RequestControlsSitAtTheRightAndTellTheDelegate) {
  // Derives from platform::Object so that it can be held by Ref and WeakRef, and notes each call
  // in order. It reads the title without a check, so the users passed in must have one.
  struct Delegate : platform::Object, JXFriendRequestDelegate {
    void acceptRequestFromUser(const Ref<JXCUserObject>& u) override { heard.push_back("accept " + *u->title()); }
    void rejectRequestFromUser(const Ref<JXCUserObject>& u) override { heard.push_back("reject " + *u->title()); }
    Strings heard;
  };
  auto table = View::make<TableView>(Rect::make(0, 0, 320, 400));
  auto cell = JXFriendRequestTableViewCell::reusableCellForTableView(*table);
  EXPECT_EQ(cell->reuseIdentifier(), "FriendRequestTableViewCell");
  // Eighty wide letters need more room than the row has, so the label's right edge is set by the
  // controls and not by its text.
  cell->setUser(user("1", std::string(80, 'w').c_str()));
  cell->acceptControlTapped();  // no delegate: nothing
  auto delegate = makeRef<Delegate>();
  // The cell gets only a weak reference; the local Ref is what keeps the delegate alive to the end
  // of the test.
  cell->setDelegate(WeakRef<JXFriendRequestDelegate>(delegate));
  cell->setFrame(Rect::make(0, 0, 320, 45));
  // Forces the layout now, so that the frames read below belong to the new row size.
  cell->layoutIfNeeded();
  Rect content = cell->contentView()->bounds();
  Rect accept = cell->acceptControl()->frame(), deny = cell->denyControl()->frame();
  // The row is laid out from the right: a margin of 10, accept, a gap of 6, deny, a gap of 10,
  // then the end of the label.
  EXPECT_EQ(accept.maxX(), content.width() - 10);
  EXPECT_EQ(deny.maxX(), accept.minX() - 6);
  // Centred and rounded to a whole point, so an odd difference in height doesn't leave the control
  // on a half point.
  EXPECT_EQ(accept.minY(), std::round((content.height() - accept.height()) / 2));
  EXPECT_EQ(cell->textLabel().frame().maxX(), deny.minX() - 10);
  EXPECT_EQ(cell->acceptControl()->titles(), Strings{"Accept"});
  EXPECT_TRUE(cell->acceptControl()->isMomentary());
  cell->acceptControlTapped();
  cell->denyControlTapped();
  EXPECT_EQ(delegate->heard, (Strings{"accept " + std::string(80, 'w'), "reject " + std::string(80, 'w')}));
}

// ---- Share

TEST(ShareLimit, CountsUTF16UnitsAndNeverSplitsACodePoint) {
  const std::string emoji = "\xF0\x9F\x98\x80";     // U+1F600: two units
  const std::string combining = "e\xCC\x81";        // e + U+0301: two units
  struct Case {
    const char* name;
    std::string current;
    // Location and length in UTF-16 units, not bytes. {3, 0} inserts at 3 and {1, 2} replaces the
    // "bc" of "abcd".
    TextRange range;
    std::string replacement;
    // Zero and negative values both mean no limit.
    int max;
    // Without a value the change fits and can go ahead as typed; a value is the whole text to show
    // in its place.
    std::optional<std::string> result;
  } cases[] = {
      {"fits", "abc", {3, 0}, "d", 4, std::nullopt},
      {"no limit", std::string(500, 'a'), {500, 0}, "b", -1, std::nullopt},
      {"zero is no limit", "abc", {3, 0}, "d", 0, std::nullopt},
      {"typed past the limit is dropped", "abcd", {4, 0}, "e", 4, "abcd"},
      {"paste is cut at the limit", std::string(120, 'a'), {60, 0}, std::string(50, 'b'), 140,
       std::string(60, 'a') + std::string(20, 'b') + std::string(60, 'a')},
      {"a shorter replacement at the limit", "abcd", {1, 2}, "x", 4, std::nullopt},
      {"an emoji counts two", "abc", {3, 0}, emoji, 5, std::nullopt},
      {"an emoji that does not fit whole is left out", "abc", {3, 0}, "x" + emoji, 5, "abcx"},
      {"emoji then letters", "", {0, 0}, emoji + emoji + "a", 3, emoji},
      {"a combining mark is a unit of its own", "ab", {2, 0}, combining + combining, 5, "ab" + combining + "e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The room is the limit less what stays of the old text. With 120 letters kept and a limit of
    // 140, 20 of the 50 pasted ones go in at position 60 and the tail is kept. For "abc" with a
    // limit of 5 the room is 2: "x" takes one and the emoji needs two, so it is left out whole.
    // Cutting ends at the first character that doesn't fit: after one emoji of two with a limit of
    // 3, the "a" is not pulled forward.
    auto out = JXShareViewController::limitedText(c.current, c.range, c.replacement, c.max);
    EXPECT_EQ(out, c.result);
    if (out) {
      // The cast is fine for a negative limit too, because a result exists only when there is a
      // limit to keep.
      EXPECT_LE(JXCStringAdditions::UTF16Length(*out), static_cast<size_t>(c.max));
      // A cut by bytes could end inside an emoji and leave broken UTF-8.
      EXPECT_TRUE(JXCStringAdditions::isValidUTF8(*out));
    }
  }
}

TEST(ShareLimit, TheCounter) {
  // An empty text shows no counter, even with a limit set.
  EXPECT_EQ(JXShareViewController::charsRemainingText(140, ""), "");
  EXPECT_EQ(JXShareViewController::charsRemainingText(-1, "abc"), "");
  EXPECT_EQ(JXShareViewController::charsRemainingText(0, "abc"), "");
  // One remaining takes the singular; zero goes back to the plural.
  EXPECT_EQ(JXShareViewController::charsRemainingText(140, std::string(139, 'a')), "1 character remaining");
  EXPECT_EQ(JXShareViewController::charsRemainingText(140, std::string(140, 'a')), "0 characters remaining");
  // The emoji is four bytes but two UTF-16 units, so 10 leaves 8.
  EXPECT_EQ(JXShareViewController::charsRemainingText(10, "\xF0\x9F\x98\x80"), "8 characters remaining");
}

TEST(ShareLimit, ThumbnailsWithoutPictureOrTooSmallToCrop) {
  EXPECT_EQ(JXShareViewController::thumbWidth(nullptr, 80), 80);  // square
  EXPECT_EQ(JXShareViewController::croppedThumb(nullptr), nullptr);
  // Taking the same 8 points off a picture of 6 would leave -2, so the picture comes back as the
  // same object.
  auto tiny = opaqueImage(6, 6);
  EXPECT_EQ(JXShareViewController::croppedThumb(tiny), tiny);  // not cut to a negative size
  auto poster = opaqueImage(108, 158, 2);                      // 54 x 79 points
  auto cropped = JXShareViewController::croppedThumb(poster);
  ASSERT_NE(cropped, nullptr);
  // The crop takes 8 points off each dimension, which is 16 pixels at scale 2.
  EXPECT_EQ(cropped->pixelWidth(), 108 - 16);
  EXPECT_EQ(cropped->pixelHeight(), 158 - 16);
  // The cropped picture is 92 x 142 pixels, or 46 x 71 points, so at a height of 80 it is about
  // 51.8 wide.
  EXPECT_DOUBLE_EQ(JXShareViewController::thumbWidth(cropped, 80), 80.0 * 46 / 71);
}

class ShareScreen : public zelk::test::AccountScreenTest {
 protected:
  // The screen is made but not shown. The picture is the 108 x 158 one at scale 2, which is where
  // the 46 / 71 in the expected thumbnail widths comes from; with thumb false the item has no
  // picture.
  Ref<JXShareViewController> make(int maxLength, bool thumb = true) {
    auto item = makeRef<JXCBaseObject>();
    item->setTitle(std::string("The Long Goodbye"));
    item->setSummary(std::string("A private eye helps a friend and finds a lot of trouble."));
    if (thumb) item->setThumbImage(makeRef<JXThumbnailImage>(opaqueImage(108, 158, 2)));
    auto service = makeRef<JXCSharingServiceObject>();
    service->setTitle(std::string("Chirper"));
    service->setMaxLength(maxLength);
    return JXShareViewController::withObject(item, service);
  }
};

TEST_F(ShareScreen, LayoutPerDevice) {
  struct Case {
    const char* name;
    bool tablet;
    // Expected frames in points. The thumbnail's height is fixed for each device, 80 or 110, and
    // its width follows from the cropped picture: about 51.8 and 71.3.
    Rect info, thumb, text, counter;
  } cases[] = {
      {"phone", false, Rect::make(0, 0, 320, 100), Rect::make(10, 10, 80.0 * 46 / 71, 80),
       Rect::make(10, 110, 300, 60), Rect::make(20, 170, 280, 20)},
      {"tablet", true, Rect::make(0, 0, 320, 150), Rect::make(20, 20, 110.0 * 46 / 71, 110),
       Rect::make(10, 160, 300, 140), Rect::make(20, 320, 280, 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before make(), as the frames are read from the new screen without showing it.
    platform::DeviceProfile::setCurrent(c.tablet ? tabletProfile() : phoneProfile());
    auto screen = make(140);
    EXPECT_EQ(screen->infoView()->frame(), c.info);
    EXPECT_EQ(screen->thumbImageView()->frame(), c.thumb);
    EXPECT_EQ(screen->textView()->frame(), c.text);
    EXPECT_EQ(screen->charsRemainingLabel()->frame(), c.counter);
    // The title starts 10 after the thumbnail, which itself starts at 10 on the phone and at 20 on
    // the tablet; that gives the 20 and 30.
    EXPECT_DOUBLE_EQ(screen->titleLabel()->frame().minX(), c.thumb.width() + (c.tablet ? 30 : 20));
    EXPECT_EQ(screen->navigationItem()->title(), "Share on Chirper");
  }
  // Without a picture the thumbnail is square.
  platform::DeviceProfile::setCurrent(phoneProfile());
  EXPECT_EQ(make(140, false)->thumbImageView()->frame(), Rect::make(10, 10, 80, 80));
}

TEST_F(ShareScreen, TypingStopsAtTheLimitAndTheKeyboardShrinksTheViewOnce) {
  show(makeRef<ViewController>());
  auto screen = make(10);
  screen->presentFromNavigationController(*JXNavigationController::mainController());
  uitest::wait(0.6);
  // The height without a keyboard, which the later checks measure against.
  double height = screen->scrollView()->frame().height();
  ASSERT_TRUE(uitest::tap(*screen->textView()));
  uitest::wait(0.4);
  EXPECT_TRUE(screen->keyboardUp());
  EXPECT_EQ(screen->scrollView()->frame().height(), height - Keyboard::frame().height());
  // A repeated notice does not shrink it again.
  platform::NotificationCenter::defaultCenter().post("UIKeyboardWillShowNotification", nullptr, {});
  uitest::wait(0.4);
  // Taking the keyboard's height off a second time would leave the view too short, and giving it
  // back once could not restore it.
  EXPECT_EQ(screen->scrollView()->frame().height(), height - Keyboard::frame().height());
  // Twelve characters against a limit of 10: the last two are dropped as they are typed, and the
  // text before them stays.
  uitest::type("hello worlds");
  uitest::turn();
  EXPECT_EQ(screen->textView()->text(), "hello worl");
  EXPECT_EQ(screen->charsRemainingLabel()->text(), "0 characters remaining");
  writePicture(*Renderer::renderScreen(), "share-keyboard", "Share", "typing, keyboard up");
  screen->textView()->resignFirstResponder();
  uitest::wait(0.4);
  // Hiding the keyboard gives back exactly what showing it took.
  EXPECT_EQ(screen->scrollView()->frame().height(), height);
}

TEST_F(ShareScreen, OnATabletTheSheetIsSizedAndTheKeyboardChangesNothing) {
  platform::DeviceProfile::setCurrent(tabletProfile());
  show(makeRef<ViewController>());
  auto screen = make(140);
  screen->presentFromNavigationController(*JXNavigationController::mainController());
  uitest::wait(0.6);
  auto* nav = screen->navigationController();
  ASSERT_NE(nav, nullptr);
  // The sheet's size is read from the superview, so the test ends here if the navigation view has
  // none.
  ASSERT_NE(nav->view()->superview(), nullptr);
  EXPECT_EQ(nav->view()->superview()->bounds().size, (Size{480, 396}));
  double height = screen->scrollView()->frame().height();
  ASSERT_TRUE(uitest::tap(*screen->textView()));
  uitest::wait(0.4);
  // The text view was tapped as on the phone, yet the flag stays false and the height keeps its
  // value.
  EXPECT_FALSE(screen->keyboardUp());
  EXPECT_EQ(screen->scrollView()->frame().height(), height);
  screen->cancel();
  uitest::wait(0.6);
  EXPECT_EQ(JXNavigationController::mainController()->presentedViewController(), nullptr);
}

TEST_F(ShareScreen, AFailedShareClosesThenSays) {
  signIn();
  show(makeRef<ViewController>());
  auto screen = make(140);
  screen->presentFromNavigationController(*JXNavigationController::mainController());
  uitest::wait(0.6);
  // The test sets no answer for a share request, and expects the failure path.
  screen->share();
  ASSERT_TRUE(settle());
  // The screen closes on failure too, so the alert stands alone and not over a form still open.
  EXPECT_EQ(JXNavigationController::mainController()->presentedViewController(), nullptr);
  ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
  EXPECT_EQ(AlertView::visibleAlerts()[0]->title(), "Unable to share");
}

TEST_F(ShareScreen, TheServiceSheetListsTheServicesThenCancel) {
  std::vector<Ref<JXCSharingServiceObject>> services;
  for (const char* name : {"A", "B", "C"}) {
    auto s = makeRef<JXCSharingServiceObject>();
    s->setTitle(std::string(name));
    services.push_back(s);
  }
  // Captured by reference in the handler, so it is declared before the sheet and outlives it.
  Ref<JXCSharingServiceObject> picked;
  auto sheet = JXSharingServiceActionSheet::withServices(services, [&](const auto& s) { picked = s; });
  EXPECT_EQ(sheet->buttonTitles(), (Strings{"A", "B", "C", "Cancel"}));
  // Cancel follows the services, so its index equals their number, counting from 0.
  EXPECT_EQ(sheet->cancelButtonIndex(), 3);
  // With no services there is nothing to pick, and a null handler is accepted; only Cancel
  // remains.
  auto empty = JXSharingServiceActionSheet::withServices({}, nullptr);
  EXPECT_EQ(empty->buttonTitles(), Strings{"Cancel"});
  auto root = show(makeRef<ViewController>());
  sheet->showInView(*root->view());
  ASSERT_TRUE(uitest::tapSheetButton("B"));
  uitest::turn();
  // Compares references: the handler must receive the very object passed in, not one with the same
  // title.
  EXPECT_EQ(picked, services[1]);
}

}  // namespace
