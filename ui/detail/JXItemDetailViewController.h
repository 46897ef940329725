// JXItemDetailViewController: the screen of one item. It shows `item` (the
// dimmed art, the header view in a scroll view) and acts on `actionItem`
// (the shown item, unless a season screen shows its show): a toolbar
// rebuilt from the item's capabilities and the device's state, the sync
// button in the navigation bar, and the secondary screens in popovers on
// tablets and in modal sheets on phones (a second tap on the button that
// opened a popover closes it).
//
// Actions (JXItemDetailViewControllerActions.cpp) hand the work to the
// play-queue manager, the action center, the content manager and the sync
// manager; blocking calls run behind the main navigation controller's
// progress overlay on a worker, and everything that touches views, the
// list's children or the toolbar runs on the main queue.
//
// Threads: main only, except imageLoaded (the image loader's queue moves to
// the main queue) and closeDetailView (any thread).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/JXCBaseObject.h"
#include "platform/ui/controller/ViewController.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/scroll/ScrollView.h"
#include "ui/detail/JXStarRatingControl.h"
#include "ui/objectviews/JXImageLoader.h"

enum class JXScreenKind;

class JXActionSheet;
class JXItemDetailView;
class JXPopoverController;

namespace platform::ui {
class PopoverController;
class TableView;
}

class JXItemDetailViewController : public platform::ui::ViewController,
                                   public JXImageLoaderDelegate,
                                   public JXStarRatingDelegate {
 public:
  // actionItem null: the screen acts on the item it shows.
  static Ref<JXItemDetailViewController> withItem(const Ref<JXCBaseObject>& item,
                                                  const Ref<JXCBaseObject>& actionItem = nullptr);
  JXItemDetailViewController();
  ~JXItemDetailViewController() override;

  const Ref<JXCBaseObject>& item() const { return item_; }
  Ref<JXCBaseObject> actionItem() const { return actionItem_ ? actionItem_ : item_; }
  // The list screen the screen came from: its table reloads after changes
  // and its stack is marked for a container refresh (weak; may be null).
  Ref<platform::ui::ViewController> tableViewController() const { return tableViewController_.lock(); }
  void setTableViewController(const Ref<platform::ui::ViewController>& controller) { tableViewController_ = controller; }

  // ---- The screen (views, toolbar, presentation)
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void didRotateFromInterfaceOrientation(platform::ui::InterfaceOrientation from) override;
  bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation) const override { return true; }

  void updateToolbarButtons();
  void setToolbarEnabled(bool enabled);
  void updateContentSize();
  // Dismisses the sheet, then reloads the list behind. Any thread.
  void closeDetailView();
  void showActionSheet(JXActionSheet& sheet, platform::ui::BarButtonItem& item);
  void presentPopoverForViewController(const Ref<platform::ui::ViewController>& controller,
                                       platform::ui::BarButtonItem& item);
  void dismissPresentedPopover();
  void dismissPresentedNavigationSheet();
  void popoverControllerDidDismissPopover(platform::ui::PopoverController& popover);
  void imageLoaded(const Ref<platform::ui::Image>& image, const Ref<platform::Object>& context) override;

  // ---- The actions (JXItemDetailViewControllerActions.cpp)
  void playButtonAction();
  void playTrailer();
  void queueButtonAction();
  void shareButtonAction();
  void recommendButtonAction();
  void rateButtonAction();
  void cancelRating();
  void starRatingControlDidChangeRating(JXStarRatingControl& control) override;
  void markWatchedButtonAction();
  void markUnwatchedButtonAction();
  void deleteButtonAction();
  void moreButtonAction();
  void downloadButtonAction();

  // 140 from system 7 on, 96 before.
  double ratingViewHeight() const;
  std::string nameForWatchedStateAlert() const;
  void markParentControllersForRefresh();
  // "Resume from 59:59", "Resume from 1:02:03".
  static std::string resumeTextForSeconds(long seconds);
  // The starting value of the rating control: the user's rating when there
  // is one, else the item's; the fraction cut; 0..10.
  static unsigned startingRating(const JXCBaseObject& item);

  // Views and buttons.
  const Ref<platform::ui::View>& mainView() const { return mainView_; }
  const Ref<platform::ui::ScrollView>& scrollView() const { return scrollView_; }
  const Ref<JXItemDetailView>& detailView() const { return detailView_; }
  const Ref<platform::ui::ImageView>& backgroundView() const { return backgroundView_; }
  const Ref<platform::ui::Button>& downloadButton() const { return downloadButton_; }
  const Ref<platform::ui::View>& starRatingView() const { return starRatingView_; }
  const Ref<JXStarRatingControl>& starRatingControl() const { return starRatingControl_; }
  const Ref<platform::ui::Control>& blockingView() const { return blockingView_; }
  Ref<JXPopoverController> presentedPopoverController() const { return presentedPopover_; }
  const Ref<platform::ui::BarButtonItem>& playButton() const { return playButton_; }
  const Ref<platform::ui::BarButtonItem>& queueButton() const { return queueButton_; }
  const Ref<platform::ui::BarButtonItem>& recommendButton() const { return recommendButton_; }
  const Ref<platform::ui::BarButtonItem>& shareButton() const { return shareButton_; }
  const Ref<platform::ui::BarButtonItem>& rateButton() const { return rateButton_; }
  const Ref<platform::ui::BarButtonItem>& markWatchedButton() const { return markWatchedButton_; }
  const Ref<platform::ui::BarButtonItem>& markUnwatchedButton() const { return markUnwatchedButton_; }
  const Ref<platform::ui::BarButtonItem>& deleteButton() const { return deleteButton_; }
  const Ref<platform::ui::BarButtonItem>& moreButton() const { return moreButton_; }
  // The names of the shown toolbar buttons, in order, spaces left out.
  std::vector<std::string> toolbarButtonNames() const;

  // The two spaces every detail screen shares.
  static const Ref<platform::ui::BarButtonItem>& flexibleSpace();
  static const Ref<platform::ui::BarButtonItem>& fixedSpace();

 private:
  void init(const Ref<JXCBaseObject>& item, const Ref<JXCBaseObject>& actionItem);
  Ref<platform::ui::BarButtonItem> imageButton(const char* image, bool osVariant,
                                               void (JXItemDetailViewController::*action)());
  Ref<platform::ui::BarButtonItem> systemButton(platform::ui::BarButtonSystemItem item,
                                                void (JXItemDetailViewController::*action)());
  // Refresh after a change: the header again, the list behind reloaded.
  void refreshAfterChange();
  void reloadListTable();
  // Dismisses the sheet, then runs `then`.
  void dismissSheetThen(std::function<void()> then);
  // The controller that holds what the screen presented, or null.
  platform::ui::ViewController* presentingHost();
  void markWatchedState(bool watched);
  void openFlow(JXScreenKind kind, const char* title, const char* unavailable);

  Ref<JXCBaseObject> item_;
  Ref<JXCBaseObject> actionItem_;
  WeakRef<platform::ui::ViewController> tableViewController_;
  Ref<platform::ui::View> mainView_;
  Ref<platform::ui::ScrollView> scrollView_;
  Ref<JXItemDetailView> detailView_;
  Ref<platform::ui::ImageView> backgroundView_;
  Ref<platform::ui::Button> downloadButton_;
  Ref<platform::ui::View> starRatingView_;
  Ref<platform::ui::View> shadowView_;
  Ref<JXStarRatingControl> starRatingControl_;
  Ref<platform::ui::Control> blockingView_;
  Ref<JXPopoverController> presentedPopover_;
  Ref<platform::ui::BarButtonItem> playButton_, queueButton_, recommendButton_, shareButton_, rateButton_,
      markWatchedButton_, markUnwatchedButton_, deleteButton_, moreButton_;
  bool hasAppeared_ = false;
};
