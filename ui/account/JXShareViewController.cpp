/*
 * Composes a message about one item and shares it through a linked service. shareObject loads the
 * services on the overlay's worker, picks one directly or through an action sheet, and presents
 * the screen that withObject has built. Each edit passes through shouldChangeText, which trims it
 * to the service's limit and queues an update of the counter. share() copies what it needs and
 * sends on a worker, then returns to the main queue to dismiss the screen and report a failure. On
 * phones the inner scroll view also shrinks and scrolls to make room for the keyboard.
 */
#include "ui/account/JXShareViewController.h"

#include <cmath>
#include <cstdio>

#include "ui/kit/JXScreenServices.h"
#include "ui/kit/JXMainNavigation.h"
#include "core/JXCDispatch.h"
#include "core/JXCStringAdditions.h"
#include "core/UIDevice.h"
#include "model/JXCBaseObject.h"
#include "model/JXCSharingServiceObject.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "ui/kit/JXLocalized.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Keyboard.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/NavigationBar.h"
#include "platform/ui/controls/NavigationItem.h"
#include "platform/ui/controls/TextView.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/scroll/ScrollView.h"
#include "servers/JXAccountManager.h"
#include "ui/account/JXSharingServiceActionSheet.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXColoredBarButtonItem.h"
#include "ui/kit/JXGradientView.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/objectviews/JXObjectView.h"

using namespace platform::ui;

namespace {


// Asked at each use; the layout, the form sheet size and the keyboard handling all branch on it.
bool shareOnPhone() { return UIDevice::currentDevice()->handheld(); }

// Phone value, tablet value.
double pt(double phone, double tablet) { return shareOnPhone() ? phone : tablet; }

// "{{x, y}, {w, h}}", as the keyboard's notices carry frames.
std::optional<Rect> rectFromText(const std::string& text) {
  // All four numbers must parse, else there is no frame. "{{0, 264}, {320, 216}}" gives x 0, y
  // 264, width 320 and height 216.
  double x, y, w, h;
  if (std::sscanf(text.c_str(), "{{%lf, %lf}, {%lf, %lf}}", &x, &y, &w, &h) != 4) return std::nullopt;
  return Rect::make(x, y, w, h);
}

// Points trimmed from each edge, so a picture loses twice this in width and in height.
constexpr double kThumbCrop = 4;

}  // namespace

// The item and the service must be set before build(), which reads both for the texts, the
// thumbnail and the title. build() also takes weak references to the screen, so it can't run from
// the constructor.
Ref<JXShareViewController> JXShareViewController::withObject(const Ref<JXCBaseObject>& object,
                                                             const Ref<JXCSharingServiceObject>& service) {
  auto screen = makeRef<JXShareViewController>();
  screen->object_ = object;
  screen->service_ = service;
  screen->build();
  return screen;
}

JXShareViewController::~JXShareViewController() = default;

void JXShareViewController::shareObject(const Ref<JXCBaseObject>& object, const JXScreenRequest& from) {
  auto main = JXMainNavigation::mainController();
  WeakRef<JXMainNavigation> weakMain = main;
  // Held weakly, as the starting controller may be closed while the services load or the action
  // sheet waits for a choice.
  WeakRef<NavigationController> weakFrom = from.presenter;
  auto showSheet = from.showActionSheet;
  // The screen goes where the flow was started, over the sheet that
  // started it; the main navigation when that has gone.
  auto present = [object, weakMain, weakFrom](const Ref<JXCSharingServiceObject>& service) {
    Ref<NavigationController> nav = weakFrom.lock();
    // A controller can still be alive with its view out of any window; presenting from it would
    // show nothing, so it is treated like one that has gone.
    if (!nav || !nav->view()->window()) nav = weakMain.lock();
    if (nav) withObject(object, service)->presentFromNavigationController(*nav);
  };
  main->showHUDWithText(L("Loading"), [weakMain, present, showSheet] {
    // Runs on the overlay's worker; the choice and all view work go back to the main queue below.
    auto services = JXAccountManager::sharedManager()->linkedSharingServices();
    runOnMainQueueAsync([weakMain, present, showSheet, services] {
      auto nav = weakMain.lock();
      if (!nav) return;
      // With a single service there is nothing to choose. Any other count, zero included, goes to
      // the action sheet, which calls the same present closure with the chosen service.
      if (services.size() == 1) {
        present(services.front());
        return;
      }
      auto sheet = JXSharingServiceActionSheet::withServices(services, present);
      if (showSheet)
        showSheet(*sheet);
      else
        sheet->showInView(*nav->view());
    });
  });
}

// Keeps the picture's proportions at a fixed height: a 100 by 50 image at height 80 becomes 160
// wide. The height check also prevents a division by zero.
double JXShareViewController::thumbWidth(const Ref<Image>& cropped, double height) {
  if (!cropped || cropped->size().height <= 0) return height;  // square fallback
  return height * cropped->size().width / cropped->size().height;
}

Ref<Image> JXShareViewController::croppedThumb(const Ref<Image>& image) {
  if (!image) return nullptr;
  const Size size = image->size();
  // An image of 8 points or less on either side would have nothing left after the trim, so it is
  // kept whole.
  if (size.width <= 2 * kThumbCrop || size.height <= 2 * kThumbCrop) return image;
  const double s = image->scale();
  // The crop is in pixels while the sizes are in points, hence the scale. A 100 by 60 image at
  // scale 2 is cut from (8, 8) to 184 by 104 pixels, which is 92 by 52 points again. If the crop
  // yields no bitmap, the untrimmed image is used.
  auto bitmap = image->bitmap()->cropped(static_cast<int>(kThumbCrop * s), static_cast<int>(kThumbCrop * s),
                                         static_cast<int>((size.width - 2 * kThumbCrop) * s),
                                         static_cast<int>((size.height - 2 * kThumbCrop) * s));
  return bitmap ? Image::withBitmap(bitmap, s) : image;
}

// Lays everything out by hand for a width of 320 points; the autoresizing masks then adapt it to
// the real width. The order matters where a frame depends on an earlier one: the thumbnail's width
// places the title and the summary, and the panel's height places the shadow.
void JXShareViewController::build() {
  auto root = View::make<ScrollView>(Rect::make(0, 0, 320, 480));
  root->setBackgroundColor(Color::white(1));
  setView(root);

  // This inner view is the one resized for the keyboard and scrolled while editing; root stays as
  // it is.
  scrollView_ = View::make<ScrollView>(root->bounds());
  scrollView_->setContentSize({320, 200});
  scrollView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  root->addSubview(scrollView_);

  const double panelHeight = pt(100, 150);
  infoView_ = View::make<View>(Rect::make(0, 0, 320, panelHeight));
  infoView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleBottomMargin);
  infoView_->setBackgroundColor(UIColor::zelkDarkColor());
  scrollView_->addSubview(infoView_);

  Ref<Image> thumb;
  if (object_)
    if (auto stored = std::dynamic_pointer_cast<JXThumbnailImage>(object_->thumbImage())) thumb = stored->image();
  Ref<Image> cropped = croppedThumb(thumb);
  const double thumbHeight = pt(80, 110);
  // Without a thumbnail this equals the height, so the texts keep their place beside an empty
  // square.
  const double W = thumbWidth(cropped, thumbHeight);
  thumbImageView_ = View::make<ImageView>(Rect::make(pt(10, 20), pt(10, 20), W, thumbHeight));
  thumbImageView_->setImage(cropped);
  thumbImageView_->layer().setBorderWidth(1);
  thumbImageView_->layer().setBorderColor(Color::white(0.4f));
  infoView_->addSubview(thumbImageView_);

  const double panelWidth = infoView_->bounds().width();
  // The thumbnail's left margin, its width and a gap. On a phone with an 80-point square the texts
  // start at 100, and the title is 320 - 80 - 30 = 210 wide, ending 10 points before the panel's
  // edge.
  const double textX = W + pt(20, 30);
  titleLabel_ = View::make<Label>(Rect::make(textX, pt(12, 22), panelWidth - W - 30, 20));
  titleLabel_->setFont(Font::boldSystemFont(pt(14, 16)));
  titleLabel_->setBackgroundColor(Color::clear());
  titleLabel_->setTextColor(Color::white(1));
  titleLabel_->setAutoresizingMask(kAutoresizingFlexibleWidth);
  titleLabel_->setText(object_ ? object_->title().value_or("") : "");
  infoView_->addSubview(titleLabel_);

  summaryTextView_ = View::make<TextView>(Rect::make(textX, pt(38, 48), panelWidth - W - pt(30, 40),
                                                     panelHeight - pt(50, 68)));
  summaryTextView_->setFont(Font::systemFont(pt(13, 15)));
  summaryTextView_->setEditable(false);
  summaryTextView_->setBackgroundColor(Color::clear());
  summaryTextView_->setTextColor(Color::white(0.8f));
  summaryTextView_->setAutoresizingMask(kAutoresizingFlexibleWidth);
  summaryTextView_->setText(object_ ? object_->summary().value_or("") : "");
  infoView_->addSubview(summaryTextView_);

  shadowView_ = View::make<JXGradientView>(Rect::make(0, panelHeight, 320, 10));
  shadowView_->setAutoresizingMask(kAutoresizingFlexibleWidth);
  shadowView_->gradientLayer().setColors({Color::white(0.6f), Color::white(1)});
  scrollView_->addSubview(shadowView_);

  // Starts right below the 10-point shadow: 100 + 10 on a phone, 150 + 10 on a tablet.
  textView_ = View::make<TextView>(Rect::make(10, pt(110, 160), 300, pt(60, 140)));
  textView_->setFont(Font::systemFont(pt(14, 15)));
  textView_->setAutoresizingMask(kAutoresizingFlexibleWidth);
  // The text view and the bar buttons belong to this screen, so their closures hold it weakly to
  // avoid a cycle.
  auto weak = weakSelf<JXShareViewController>();
  textView_->shouldChangeText = [weak](TextView&, TextRange range, const std::string& replacement) {
    auto self = weak.lock();
    // With the screen gone the edit is allowed as it is, since there is no limit left to apply.
    return !self || self->shouldChangeText(range, replacement);
  };
  textView_->didBeginEditing = [weak](TextView&) {
    if (auto self = weak.lock()) self->updateContentOffset();
  };
  textView_->didChange = [weak](TextView& view) {
    if (auto self = weak.lock()) self->placeholderLabel_->setHidden(!view.text().empty());
  };
  scrollView_->addSubview(textView_);
  // The field's placeholder, shown while it is empty.
  placeholderLabel_ = View::make<Label>(Rect::make(8, 8, 284, 18));
  placeholderLabel_->setText(L("Say something about this..."));
  placeholderLabel_->setFont(Font::systemFont(pt(14, 15)));
  placeholderLabel_->setTextColor(Color::white(0.7f));
  placeholderLabel_->setBackgroundColor(Color::clear());
  // Lets touches through to the text view underneath, so tapping the placeholder starts editing.
  placeholderLabel_->setUserInteractionEnabled(false);
  textView_->addSubview(placeholderLabel_);

  charsRemainingLabel_ = View::make<Label>(Rect::make(20, pt(170, 320), root->bounds().width() - 40, 20));
  charsRemainingLabel_->setFont(Font::boldSystemFont(pt(12, 13)));
  charsRemainingLabel_->setTextColor(Color::white(0.7f));
  charsRemainingLabel_->setAutoresizingMask(kAutoresizingFlexibleWidth);
  scrollView_->addSubview(charsRemainingLabel_);

  updateCharsRemainingLabel();
  navigationItem()->setTitle(platform::format(L("Share on %@"), service_ ? service_->title().value_or("") : ""));
  navigationItem()->setLeftBarButtonItem(BarButtonItem::withSystemItem(BarButtonSystemItem::cancel, [weak](BarButtonItem&) {
    if (auto self = weak.lock()) self->cancel();
  }));
  navigationItem()->setRightBarButtonItem(UIBarButtonItem::confirmButtonWithTitle(L("Share"), [weak](BarButtonItem&) {
    if (auto self = weak.lock()) self->share();
  }));
}

void JXShareViewController::presentFromNavigationController(NavigationController& navigationController) {
  // The screen gets a navigation controller of its own, which supplies the bar for its title and
  // the Cancel and Share buttons.
  auto sheet = makeRef<NavigationController>();
  sheet->pushViewController(selfRef<JXShareViewController>(), false);
  sheet->setModalPresentationStyle(ModalPresentationStyle::formSheet);
  // Must come before the resize below, which looks for the superview of the sheet's view and
  // leaves the size alone when there is none.
  navigationController.presentViewController(sheet, true);
  // A smaller form sheet on a tablet: its frame takes the size, the screen
  // follows. On a phone the sheet fills the screen.
  if (!shareOnPhone())
    if (View* frame = sheet->view()->superview()) frame->setBounds(Rect::make(0, 0, 480, 396));
}

// ---- The message

std::optional<std::string> JXShareViewController::limitedText(const std::string& current, TextRange range,
                                                              const std::string& replacement, std::int32_t maxLength) {
  // Null means the edit can go ahead unchanged; a string is the whole new text with the
  // replacement cut to fit. A limit of zero or less means no limit.
  if (maxLength <= 0) return std::nullopt;
  // Clamps the range to the text, first the start and then the length, so the substrings below
  // can't begin past its end.
  range.location = std::min(range.location, current.size());
  range.length = std::min(range.length, current.size() - range.location);
  const std::string_view text(current);
  // The range and the substrings count bytes, while the limit counts UTF-16 units, so each part is
  // measured by conversion. The replaced stretch is left out, as it frees its room.
  const std::size_t kept = JXCStringAdditions::UTF16Length(text.substr(0, range.location)) +
                           JXCStringAdditions::UTF16Length(text.substr(range.location + range.length));
  const std::size_t added = JXCStringAdditions::UTF16Length(replacement);
  const auto limit = static_cast<std::size_t>(maxLength);
  if (kept + added <= limit) return std::nullopt;
  // The test keeps the unsigned subtraction from wrapping when the remaining text already fills or
  // exceeds the limit. With limit 10, "hello" and "wonderful" typed at its end, kept is 5 and room
  // is 5, so the result is "hellowonde".
  const std::size_t room = kept >= limit ? 0 : limit - kept;
  const std::size_t cut = JXCStringAdditions::UTF8PrefixLengthForUTF16Units(replacement, room);
  return current.substr(0, range.location) + replacement.substr(0, cut) +
         current.substr(range.location + range.length);
}

// Refuses the edit when it had to be cut, because the trimmed text has then been set here already
// and letting the view go on would insert the replacement a second time. Without a service the
// limit is -1, which limits nothing.
bool JXShareViewController::shouldChangeText(TextRange range, const std::string& replacement) {
  const std::int32_t maxLength = service_ ? service_->maxLength() : -1;
  std::optional<std::string> cut = limitedText(textView_->text(), range, replacement, maxLength);
  if (cut) {
    textView_->setText(*cut);
    // The text was replaced in code and the edit is refused, so the placeholder is brought up to
    // date here and not left to didChange.
    placeholderLabel_->setHidden(!cut->empty());
  }
  updateCharsRemainingLabel();
  return !cut;
}

std::string JXShareViewController::charsRemainingText(std::int32_t maxLength, const std::string& message) {
  // The counter stays blank without a limit and also before anything is typed.
  if (maxLength <= 0 || message.empty()) return "";
  // Signed arithmetic, so a text longer than the limit gives a negative number and not a huge one.
  // With a limit of 140, a message of 139 units leaves 1 and takes the singular text.
  const long remaining = static_cast<long>(maxLength) - static_cast<long>(JXCStringAdditions::UTF16Length(message));
  if (remaining == 1) return L("1 character remaining");
  return platform::format(L("%d characters remaining"), remaining);
}

void JXShareViewController::updateCharsRemainingLabel() {
  auto weak = weakSelf<JXShareViewController>();
  // Later, so that the edit under way has been applied.
  runOnMainQueueAsync([weak] {
    auto self = weak.lock();
    if (!self) return;
    // Reads the text when the block runs, so several queued updates all show the latest state.
    self->charsRemainingLabel_->setText(
        charsRemainingText(self->service_ ? self->service_->maxLength() : -1, self->textView_->text()));
  });
}

// ---- Buttons

void JXShareViewController::share() {
  // Puts the keyboard away before the overlay comes up.
  textView_->resignFirstResponder();
  auto weak = weakSelf<JXShareViewController>();
  auto object = object_;
  auto service = service_;
  // Taken on the main thread, since the worker must not read the text view.
  const std::string message = textView_->text();
  JXMainNavigation::mainController()->showHUDWithText(L("Sharing"), [weak, object, service, message] {
    platform::Error error;
    bool failed = false;
    JXScreenServices::shared()->share(object, service, message, &error);
    failed = !error.domain().empty() || error.code() != 0;
    // Only the code is carried over, as the error itself is local to the worker. The screen is
    // dismissed whether or not sharing worked, and the alert appears even if the screen has
    // already gone.
    runOnMainQueueAsync([weak, failed, code = error.code()] {
      if (auto self = weak.lock()) self->dismissViewController(true);
      if (!failed) return;
      JXAlertView::showWithTitle(L("Unable to share"),
                                 platform::format(L("Something went wrong while attempting to share this item. "
                                                    "Please try again later.\n\nError code: %d"),
                                                  static_cast<int>(code)),
                                 L("OK"));
    });
  });
}

void JXShareViewController::cancel() { dismissViewController(true); }

// ---- Appearance, keyboard, rotation

void JXShareViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  if (NavigationController* nav = navigationController()) nav->navigationBar()->setBarStyle(BarStyle::black);
  // Only phones need the keyboard notices; on tablets the layout stays as it is. The observers are
  // kept in members so that viewDidDisappear can drop them.
  if (!shareOnPhone()) return;
  auto weak = weakSelf<JXShareViewController>();
  auto& center = platform::NotificationCenter::defaultCenter();
  keyboardShow_ = center.addObserver("UIKeyboardWillShowNotification", [weak](const platform::Notification& n) {
    if (auto self = weak.lock()) self->moveViewForKeyboard(n, true);
  });
  keyboardHide_ = center.addObserver("UIKeyboardWillHideNotification", [weak](const platform::Notification& n) {
    if (auto self = weak.lock()) self->moveViewForKeyboard(n, false);
  });
}

void JXShareViewController::viewDidDisappear(bool animated) {
  ViewController::viewDidDisappear(animated);
  keyboardShow_.reset();
  keyboardHide_.reset();
}

void JXShareViewController::moveViewForKeyboard(const platform::Notification& notification, bool up) {
  // Repeated notices of the same kind are ignored, because the height is changed by a difference.
  // A 400-point view shrinks to 184 for a 216-point keyboard; a second show would take off another
  // 216.
  if (keyboardUp_ == up) return;
  keyboardUp_ = up;
  double duration = Keyboard::kAnimationDuration;
  Rect end;
  auto frame = notification.userInfo.find("UIKeyboardFrameEndUserInfoKey");
  // The frame is converted to this view's coordinates before its height is used, so the height
  // fits the current orientation. A missing or unreadable frame leaves end at its default.
  if (frame != notification.userInfo.end())
    if (const std::string* text = frame->second.string())
      if (auto r = rectFromText(*text)) end = view()->convertRectFromView(*r, nullptr);
  const double height = end.height();
  auto weak = weakSelf<JXShareViewController>();
  View::animate(duration, [weak, height, up] {
    auto self = weak.lock();
    if (!self) return;
    Rect f = self->scrollView_->frame();
    // Hiding adds back what showing took off, which restores the old height as long as both
    // notices report the same keyboard height.
    f.size.height += up ? -height : height;
    self->scrollView_->setFrame(f);
  });
}

// Called when editing begins and after a rotation, the two moments when the visible part of the
// message field can change. Outside of editing on a landscape phone it returns to the top, without
// animation.
void JXShareViewController::updateContentOffset() {
  if (isLandscape(interfaceOrientation()) && textView_->isEditing() && shareOnPhone()) {
    // The offset that brings the end of the content to the lower edge: 200 points of content in a
    // 120-point view give 80.
    const double y = scrollView_->contentSize().height - scrollView_->bounds().height();
    scrollView_->setContentOffset({0, y}, true);
  } else {
    scrollView_->setContentOffset({0, 0}, false);
  }
}

// Calls the base class first, then recomputes the offset, since turning to portrait must undo the
// landscape scroll.
void JXShareViewController::didRotateFromInterfaceOrientation(InterfaceOrientation from) {
  ViewController::didRotateFromInterfaceOrientation(from);
  updateContentOffset();
}
