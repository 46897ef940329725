/*
 * Gathers the streams of one type from a media object, offers them in a wheel or a table, and
 * hands the outcome to a delegate. The factory fills the stream list and the current choice, which
 * the row methods then read for both controls. The two show methods first check that there is
 * something to choose, then wrap their control in a navigation controller with the shared bar
 * buttons. Every choice goes through selectStreamAtIndex and every user cancellation through
 * cancelSelection; both dismiss the screen before they tell the delegate.
 */
#include "ui/player/JXStreamPickerViewController.h"

#include <algorithm>

#include "ui/kit/JXPopoverContainers.h"
#include "core/UIDevice.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "model/JXCMediaStream.h"
#include "platform/Localization.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/NavigationBar.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXColoredBarButtonItem.h"
#include "ui/kit/JXStockTableViewCells.h"
#include "ui/kit/JXStyledTableViewController.h"

using namespace platform::ui;

namespace {

bool pickerOnHandheld() { return UIDevice::currentDevice()->handheld(); }
// Splits the styling at version 7.0: below it handhelds get a black navigation bar and wheel rows
// bold black text, from it on the bar style is left alone and rows are plain white.
bool flat() { return UIDevice::currentDevice()->OSVersion() >= 7.0f; }

}  // namespace

JXStreamPickerViewControllerDelegate::~JXStreamPickerViewControllerDelegate() = default;

JXStreamPickerViewController::~JXStreamPickerViewController() {
  // The handler holds only a weak reference, but a popover that outlives the picker should not
  // keep a handler with nobody behind it.
  if (popoverController_) popoverController_->didDismissPopover = nullptr;
}

Ref<JXStreamPickerViewController> JXStreamPickerViewController::withMediaObject(
    const Ref<JXCMediaObject>& media, long streamType, WeakRef<JXStreamPickerViewControllerDelegate> delegate) {
  auto picker = makeRef<JXStreamPickerViewController>();
  picker->media_ = media;
  picker->streamType_ = streamType;
  picker->delegate_ = std::move(delegate);
  picker->selectedStream_ = nullptr;
  // Needs streamType_, which it filters by, and must run before buildPickerView, which looks up
  // the selected stream's row in the collected list.
  picker->collectStreams();
  if (!pickerOnHandheld()) picker->buildPickerView();
  return picker;
}

void JXStreamPickerViewController::collectStreams() {
  // A media object without a version or a part offers nothing.
  if (!media_) return;
  auto items = media_->items();
  if (items.empty() || !items.front()) return;
  auto parts = items.front()->parts();
  if (parts.empty() || !parts.front()) return;
  for (const auto& stream : parts.front()->streams()) {
    // Null entries are dropped here, so the row methods can dereference what they find in streams_
    // without a test.
    if (!stream || stream->streamType() != streamType_) continue;
    streams_.push_back(stream);
    // If several streams are marked as selected, the last one wins; if none is, selectedStream_
    // stays null.
    if (stream->selected()) selectedStream_ = stream;
  }
}

void JXStreamPickerViewController::buildPickerView() {
  pickerView_ = View::make<PickerView>(kWheelFrame);
  pickerView_->setDataSource(weakSelf<JXStreamPickerViewController>());
  pickerView_->setDelegate(weakSelf<JXStreamPickerViewController>());
  pickerView_->setShowsSelectionIndicator(true);
  if (selectedStream_) {
    auto it = std::find(streams_.begin(), streams_.end(), selectedStream_);
    // Turns a list position into a wheel row. With subtitles A and B and B selected, the position
    // is 1 and the row is 2, because "None" takes row 0; for audio the row would be 1.
    long row = static_cast<long>(it - streams_.begin()) + (streamType_ == kSubtitleStream ? 1 : 0);
    pickerView_->selectRow(row, 0, false);
  }
}

// Must agree with the row shift in titleForStreamAtIndex and streamAtIndex: two subtitle streams
// give three rows, two audio streams give two.
long JXStreamPickerViewController::numberOfRows() const {
  return static_cast<long>(streams_.size()) + (streamType_ == kSubtitleStream ? 1 : 0);
}

std::string JXStreamPickerViewController::titleForStreamAtIndex(long row) const {
  if (streamType_ == kSubtitleStream) {
    if (row == 0) return platform::localizedString("None");
    --row;
  }
  // Checked after the shift, so for subtitles row 1 reads streams_[0]. A row outside the list
  // gives an empty title.
  if (row < 0 || row >= static_cast<long>(streams_.size())) return {};
  const auto& stream = streams_[static_cast<size_t>(row)];
  // A subtitle stream without a language gets a blank title but still keeps its row, so the
  // numbering holds.
  return streamType_ == kSubtitleStream ? stream->language().value_or("") : stream->formattedTitle();
}

// Subtitle row 0 becomes -1 and falls out at the range check, so "None" yields null, the value the
// delegate reads as no subtitles. A row past the end yields null too.
Ref<JXCMediaStream> JXStreamPickerViewController::streamAtIndex(long row) const {
  if (streamType_ == kSubtitleStream) --row;
  if (row < 0 || row >= static_cast<long>(streams_.size())) return nullptr;
  return streams_[static_cast<size_t>(row)];
}

bool JXStreamPickerViewController::alternativeStreamsAvailable() {
  std::optional<std::string> title, message;
  // Audio needs two streams, since a single one leaves no choice. One subtitle stream is enough,
  // because "None" is the other option.
  if (streamType_ == kAudioStream && streams_.size() < 2) {
    title = platform::localizedString("No alternative streams");
    message = platform::localizedString("There aren't any alternative audio streams available for this video.");
  } else if (streamType_ == kSubtitleStream && streams_.empty()) {
    title = platform::localizedString("No subtitles");
    message = platform::localizedString("There aren't any subtitles available for this video.");
  } else {
    return true;
  }
  JXAlertView::showWithTitle(title, message, platform::localizedString("OK"));
  if (auto d = delegate()) d->streamPickerViewControllerDidCancel(*this);
  return false;
}

Ref<NavigationController> JXStreamPickerViewController::navigationControllerForViewController(
    const Ref<ViewController>& controller) {
  // The picker owns the navigation controller, or the popover around it, and through it these
  // buttons. A strong reference in their handlers would close a cycle and keep the picker alive
  // for good.
  WeakRef<JXStreamPickerViewController> weak = weakSelf<JXStreamPickerViewController>();
  auto& item = *controller->navigationItem();
  item.setLeftBarButtonItem(
      BarButtonItem::withTitle(platform::localizedString("Cancel"), BarButtonItemStyle::plain, [weak](BarButtonItem&) {
        if (auto self = weak.lock()) self->cancelSelection();
      }));
  // The wheel only marks a row, so it needs a button to confirm; in the handheld table the tap on
  // a row already chooses.
  if (!pickerOnHandheld())
    item.setRightBarButtonItem(
        UIBarButtonItem::confirmButtonWithTitle(platform::localizedString("Select"), [weak](BarButtonItem&) {
          if (auto self = weak.lock()) self->confirmSelection();
        }));
  auto navigation = NavigationController::withRoot(controller);
  navigation->navigationBar()->setBackgroundImage(nullptr, 0);
  if (pickerOnHandheld() && !flat()) navigation->navigationBar()->setBarStyle(BarStyle::black);
  controller->setTitle(platform::localizedString(streamType_ == kAudioStream ? "Audio Stream" : "Subtitles"));
  return navigation;
}

void JXStreamPickerViewController::presentPopoverFromRect(Rect rect, View& view) {
  // On false the alert is up and the delegate has had its cancellation, so callers must not report
  // one again.
  if (!alternativeStreamsAvailable()) return;
  if (!popoverController_) {
    // Requires the wheel, which withMediaObject builds only when the device is not a handheld;
    // handhelds go through showFromViewController.
    pickerView_->setFrame(kWheelFrame);
    auto content = makeRef<ViewController>();
    content->setView(pickerView_);
    auto navigation = navigationControllerForViewController(content);
    popoverController_ = JXPopoverController::withContentViewController(navigation);
    // Gives 320 by 256: the wheel's 216 points of height plus 40.
    popoverController_->setPopoverContentSize({kWheelFrame.width(), kWheelFrame.height() + 40});
    WeakRef<JXStreamPickerViewController> weak = weakSelf<JXStreamPickerViewController>();
    popoverController_->didDismissPopover = [weak](PopoverController&) {
      if (auto self = weak.lock()) self->popoverControllerDidDismissPopover();
    };
  }
  popoverController_->presentPopoverFromRect(rect, view, kPopoverArrowUp | kPopoverArrowDown, false);
}

void JXStreamPickerViewController::showFromViewController(ViewController& controller) {
  if (!alternativeStreamsAvailable()) return;
  auto table = makeRef<JXStyledTableViewController>(TableViewStyle::plain);
  table->tableView()->setDelegate(weakSelf<JXStreamPickerViewController>());
  table->tableView()->setDataSource(weakSelf<JXStreamPickerViewController>());
  selectionViewController_ = navigationControllerForViewController(table);
  // Presents from the enclosing navigation controller when there is one, otherwise from the given
  // controller itself.
  ViewController* presenter = controller.navigationController();
  if (!presenter) presenter = &controller;
  presenter->presentViewController(selectionViewController_, true);
}

void JXStreamPickerViewController::selectStreamAtIndex(long row) {
  Ref<JXCMediaStream> stream = streamAtIndex(row);
  // The delegate may drop its last reference to the picker while it handles the message; this one
  // keeps the object alive until the method returns.
  Ref<JXStreamPickerViewController> keep = selfRef<JXStreamPickerViewController>();
  cleanup();
  if (auto d = delegate()) d->streamPickerViewControllerDidSelectStream(*this, stream, streamType_);
}

void JXStreamPickerViewController::confirmSelection() {
  // Without a wheel this does nothing, and the delegate hears nothing.
  if (pickerView_) selectStreamAtIndex(pickerView_->selectedRowInComponent(0));
}

void JXStreamPickerViewController::cancelSelection() {
  Ref<JXStreamPickerViewController> keep = selfRef<JXStreamPickerViewController>();
  cleanup();
  if (auto d = delegate()) d->streamPickerViewControllerDidCancel(*this);
}

// Takes down whichever of the two presentations exists, without telling the delegate; that is left
// to the callers, so each can send its own message afterwards.
void JXStreamPickerViewController::cleanup() {
  if (selectionViewController_) selectionViewController_->dismissViewController(true);
  if (popoverController_) {
    popoverController_->dismissPopoverAnimated(true);
    popoverController_->didDismissPopover = nullptr;
  }
}

void JXStreamPickerViewController::popoverControllerDidDismissPopover() {
  // Cleared first, because cancelSelection dismisses the popover again through cleanup, and a
  // handler still in place could report the cancellation a second time.
  if (popoverController_) popoverController_->didDismissPopover = nullptr;
  cancelSelection();
}

long JXStreamPickerViewController::numberOfComponentsInPickerView(PickerView&) { return 1; }

long JXStreamPickerViewController::numberOfRowsInComponent(PickerView&, long) { return numberOfRows(); }

std::optional<std::string> JXStreamPickerViewController::titleForRow(PickerView&, long row, long) {
  return titleForStreamAtIndex(row);
}

// Builds a new label on each call and ignores the view offered for reuse, so no text or colour
// carries over from another row.
Ref<View> JXStreamPickerViewController::viewForRow(PickerView& picker, long row, long, const Ref<View>&) {
  auto label = View::make<Label>(Rect::make(0, 0, picker.bounds().width(), 44));
  label->setBackgroundColor(Color::clear());
  label->setTextAlignment(TextAlignment::center);
  label->setText(titleForStreamAtIndex(row));
  if (flat()) {
    label->setTextColor(Color::whiteColor());
    label->setFont(Font::systemFont(18));
  } else {
    label->setTextColor(Color::black());
    label->setFont(Font::boldSystemFont(18));
  }
  return label;
}

long JXStreamPickerViewController::numberOfSectionsInTableView(TableView&) { return 1; }

long JXStreamPickerViewController::numberOfRowsInSection(TableView&, long) { return numberOfRows(); }

Ref<TableViewCell> JXStreamPickerViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  auto cell = JXDefaultTableViewCell::reusableCellForTableView(table);
  cell->textLabel().setText(titleForStreamAtIndex(indexPath.row));
  // Comparing streams rather than rows also covers "None": its stream is null, so it gets the
  // checkmark when no subtitle stream is selected. Audio rows in range are never null, so with no
  // current audio stream no row is marked.
  cell->setAccessoryType(streamAtIndex(indexPath.row) == selectedStream_ ? TableViewCellAccessoryType::checkmark
                                                                         : TableViewCellAccessoryType::none);
  return cell;
}

void JXStreamPickerViewController::didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  selectStreamAtIndex(indexPath.row);
}
