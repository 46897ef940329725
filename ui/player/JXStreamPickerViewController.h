// The choice of an item's audio stream, or of its subtitle stream (or
// none): a wheel in a popover with "Cancel" and "Select" on a tablet, a
// table in a presented navigation controller on a phone, where a row tap
// chooses at once. With nothing to choose it shows an alert instead and
// reports a cancellation. Applying the choice is the delegate's work.
//
// Rows: audio has one per stream; subtitles have "None" first, so row r
// stands for stream r - 1. The streams and the current one are taken once,
// at creation, from the first part of the first media version.
//
// One picker serves one choice, ended by exactly one delegate message.
// A plain object (not a screen); the caller keeps it while it is shown.
// Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controls/PickerView.h"
#include "platform/ui/table/TableView.h"
#include "ui/player/JXStreamPickerViewControllerDelegate.h"

class JXCMediaObject;
class JXCMediaStream;
class JXPopoverController;

class JXStreamPickerViewController : public platform::Object,
                                     public platform::ui::PickerViewDataSource,
                                     public platform::ui::PickerViewDelegate,
                                     public platform::ui::TableViewDataSource,
                                     public platform::ui::TableViewDelegate {
 public:
  static constexpr long kAudioStream = 2;
  static constexpr long kSubtitleStream = 3;
  static constexpr platform::ui::Rect kWheelFrame{{0, 0}, {320, 216}};

  static Ref<JXStreamPickerViewController> withMediaObject(const Ref<JXCMediaObject>& media, long streamType,
                                                           WeakRef<JXStreamPickerViewControllerDelegate> delegate);
  ~JXStreamPickerViewController() override;

  void presentPopoverFromRect(platform::ui::Rect rect, platform::ui::View& view);
  void showFromViewController(platform::ui::ViewController& controller);
  // YES with something to choose; otherwise the alert, the cancellation, NO.
  bool alternativeStreamsAvailable();

  void confirmSelection();
  void cancelSelection();
  void selectStreamAtIndex(long row);
  void cleanup();
  std::string titleForStreamAtIndex(long row) const;
  Ref<JXCMediaStream> streamAtIndex(long row) const;
  long numberOfRows() const;

  const Ref<JXCMediaObject>& media() const { return media_; }
  long streamType() const { return streamType_; }
  const std::vector<Ref<JXCMediaStream>>& streams() const { return streams_; }
  const Ref<JXCMediaStream>& selectedStream() const { return selectedStream_; }
  JXStreamPickerViewControllerDelegate* delegate() const { return delegate_.lock().get(); }
  const Ref<platform::ui::PickerView>& pickerView() const { return pickerView_; }
  const Ref<JXPopoverController>& popoverController() const { return popoverController_; }
  const Ref<platform::ui::NavigationController>& selectionViewController() const { return selectionViewController_; }

  // The popover's delegate: the user tapped outside it.
  void popoverControllerDidDismissPopover();

  // Picker wheel.
  long numberOfComponentsInPickerView(platform::ui::PickerView& picker) override;
  long numberOfRowsInComponent(platform::ui::PickerView& picker, long component) override;
  std::optional<std::string> titleForRow(platform::ui::PickerView& picker, long row, long component) override;
  Ref<platform::ui::View> viewForRow(platform::ui::PickerView& picker, long row, long component,
                                     const Ref<platform::ui::View>& reusingView) override;
  // Table.
  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

 private:
  void collectStreams();
  void buildPickerView();
  Ref<platform::ui::NavigationController> navigationControllerForViewController(
      const Ref<platform::ui::ViewController>& controller);

  Ref<JXCMediaObject> media_;
  long streamType_ = 0;
  std::vector<Ref<JXCMediaStream>> streams_;
  Ref<JXCMediaStream> selectedStream_;
  WeakRef<JXStreamPickerViewControllerDelegate> delegate_;
  Ref<platform::ui::PickerView> pickerView_;
  Ref<JXPopoverController> popoverController_;
  Ref<platform::ui::NavigationController> selectionViewController_;
};
