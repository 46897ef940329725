/*
 * Shows the opt-in questions one page at a time and carries out each answer as the user moves on.
 * A page's button runs the accept or decline action and then hands the page to the walk, which
 * either shows the feature's configuration page, goes on to the next feature, or ends. A
 * configuration page reports back through the same nextPage, and the walk finds its feature by
 * comparing controllers. The record of asked features is written only at the end, so a walk left
 * midway keeps the effects of its actions but flags nothing.
 */
#include "ui/shell/JXFeatureConfirmationViewController.h"

#include <limits>

#include "core/JXCLog.h"
#include "platform/Localization.h"
#include "ui/kit/JXLocalized.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/NavigationBar.h"
#include "platform/ui/core/TextMetrics.h"
#include "platform/ui/table/TableView.h"
#include "ui/kit/JXColoredBarButtonItem.h"
#include "ui/kit/JXStyledTableViewCell.h"
#include "ui/shell/JXFeatureConfirmationController.h"

using namespace platform::ui;

namespace {


bool shortScreen() { return Screen::mainBounds().height() <= 480; }

Ref<Label> headerLabel(double fontSize) {
  auto label = View::make<Label>(Rect::make(0, 0, 0, 0));
  label->setTextColor(Color::white(0.85f, 1.0f));
  label->setBackgroundColor(Color::clear());
  label->setShadowColor(Color::darkGray());
  label->setShadowOffset({0, 1});
  label->setTextAlignment(TextAlignment::center);
  label->setFont(Font::boldSystemFont(fontSize));
  return label;
}

}  // namespace

// ---- Header

Ref<JXFeatureHeaderView> JXFeatureHeaderView::withFeature(Rect frame, const Ref<JXFeature>& feature) {
  auto header = View::make<JXFeatureHeaderView>(frame);
  header->titleLabel_ = headerLabel(20);
  header->titleLabel_->setText(feature->title());
  header->imageView_ = View::make<ImageView>(Rect::make(0, 0, 0, 0));
  header->imageView_->setImage(feature->image());
  header->imageView_->setContentMode(ContentMode::scaleAspectFit);
  header->messageLabel_ = headerLabel(14);
  header->messageLabel_->setNumberOfLines(0);
  header->messageLabel_->setLineBreakMode(LineBreakMode::wordWrap);
  header->messageLabel_->setText(feature->message());
  header->addSubview(header->titleLabel_);
  header->addSubview(header->imageView_);
  header->addSubview(header->messageLabel_);
  return header;
}

// At a width of 320 the picture starts at x = (320 - 256) / 2 = 32. On a tall screen it spans y =
// 40 to 296 and the message begins at 296; on a short one it is 152 high, spans 48 to 200, and the
// message begins at 200.
void JXFeatureHeaderView::layoutSubviews() {
  View::layoutSubviews();
  const double w = bounds().width(), h = bounds().height();
  double pictureHeight = 256, offset = 0;
  if (shortScreen()) {
    pictureHeight = 256 - 104;
    offset = 8;
  }
  titleLabel_->setFrame(Rect::make(0, 20, w, 30));
  imageView_->setFrame(Rect::make((w - 256) / 2, 40 + offset, 256, pictureHeight));
  messageLabel_->setFrame(Rect::make(20, 40 + pictureHeight + offset, w - 40, h - pictureHeight - 40));
}

// The proposed size is ignored. The w - 40 must match the message label's width in layoutSubviews,
// or the text would be measured with other line breaks than it is drawn with.
Size JXFeatureHeaderView::sizeThatFits(Size) const {
  const double w = bounds().width();
  const Size text = TextMetrics::current()->sizeOfText(messageLabel_->text(), messageLabel_->font(),
                                                       {w - 40, std::numeric_limits<double>::max()},
                                                       messageLabel_->lineBreakMode());
  return {w, text.height + (shortScreen() ? 210 : 310)};
}

// ---- Page

JXFeatureConfirmationPageViewController::JXFeatureConfirmationPageViewController(Ref<JXFeature> feature)
    : JXStyledTableViewController(TableViewStyle::grouped), feature_(std::move(feature)) {
  // The height of 320 is provisional: sizeToFit replaces it with one worked out from the message,
  // which withFeature has already set. The width of 320 matters, since the text is measured within
  // it.
  headerView_ = JXFeatureHeaderView::withFeature(Rect::make(0, 0, 320, 320), feature_);
  headerView_->sizeToFit();
}

Ref<JXFeatureConfirmationPageViewController> JXFeatureConfirmationPageViewController::withFeature(Ref<JXFeature> feature,
                                                                                                bool last) {
  auto page = makeRef<JXFeatureConfirmationPageViewController>(std::move(feature));
  page->setButtonTitle(last ? L("Done") : L("Next"), false);
  return page;
}

// Puts a new button in place on each call. The page owns its navigation item, which owns the
// button and its closure, so a strong capture would keep the page alive in a cycle.
void JXFeatureConfirmationPageViewController::setButtonTitle(const std::string& title, bool enabled) {
  WeakRef<JXFeatureConfirmationPageViewController> weak = weakSelf<JXFeatureConfirmationPageViewController>();
  auto button = UIBarButtonItem::confirmButtonWithTitle(title, [weak](BarButtonItem&) {
    if (auto self = weak.lock()) self->nextPage();
  });
  button->setEnabled(enabled);
  navigationItem()->setRightBarButtonItem(button);
}

void JXFeatureConfirmationPageViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  tableView()->setTableHeaderView(headerView_);
}

long JXFeatureConfirmationPageViewController::numberOfSectionsInTableView(TableView&) { return 1; }

long JXFeatureConfirmationPageViewController::numberOfRowsInSection(TableView&, long) { return 2; }

Ref<TableViewCell> JXFeatureConfirmationPageViewController::cellForRowAtIndexPath(TableView& table,
                                                                                 const IndexPath& path) {
  auto cell = JXStyledTableViewCell::reusableCellForTableView<JXStyledTableViewCell>(table);
  cell->textLabel().setText(path.row == 0 ? feature_->confirmLabel() : feature_->denyLabel());
  // Both cases are set because a reused cell may still carry the checkmark of another row.
  cell->setAccessoryType(path.row == selectedIndex_ ? TableViewCellAccessoryType::checkmark
                                                    : TableViewCellAccessoryType::none);
  return cell;
}

// The old mark is cleared before the new one is set, so tapping the chosen row again leaves it
// marked. A row without a visible cell is passed over here and gets its mark from selectedIndex_
// when its cell is next made.
void JXFeatureConfirmationPageViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& path) {
  if (path.row < 0 || path.row > 1) return;
  if (selectedIndex_ >= 0)
    if (auto old = table.cellForRowAtIndexPath({0, selectedIndex_})) old->setAccessoryType(TableViewCellAccessoryType::none);
  if (auto cell = table.cellForRowAtIndexPath(path)) cell->setAccessoryType(TableViewCellAccessoryType::checkmark);
  selectedIndex_ = path.row;
  table.deselectRowAtIndexPath(path, true);
  // Only such a feature needs a new title, as its answer decides whether another page follows. On
  // the last one the button starts as "Next", turns to "Done" on decline and back to "Next" on
  // accept.
  if (feature_->needsConfiguration()) {
    // Declined, no configuration page follows: the last feature's page ends the walk.
    setButtonTitle(selectedIndex_ == 1 && lastFeature_ ? L("Done") : L("Next"), true);
  } else if (auto button = navigationItem()->rightBarButtonItem()) {
    button->setEnabled(true);
  }
}

// The answer must be applied before the walk moves on. Declining removes the configuration page,
// so needsConfiguration() is already false when the walk looks at it and goes straight to the next
// feature.
void JXFeatureConfirmationPageViewController::nextPage() {
  if (selectedIndex_ < 0) return;  // the button is disabled until a choice
  if (selectedIndex_ != 0) {
    if (feature_->denyAction()) feature_->denyAction()();
    feature_->setConfigurationViewController(nullptr);
  } else if (feature_->confirmAction()) {
    feature_->confirmAction()();
  }
  if (auto walk = dynamic_cast<JXFeatureConfirmationViewController*>(navigationController())) walk->nextPage(*this);
}

// ---- Walk

Ref<JXFeatureConfirmationViewController> JXFeatureConfirmationViewController::withFeatures(
    std::vector<Ref<JXFeature>> features) {
  auto walk = makeRef<JXFeatureConfirmationViewController>();
  // Set before the first page is made, because viewControllerForFeature compares against
  // features_.back(). An empty list gives a walk without pages.
  walk->features_ = std::move(features);
  if (!walk->features_.empty()) {
    const auto& first = walk->features_.front();
    walk->pushViewController(
        walk->viewControllerForFeature(first, walk->features_.size() == 1 && !first->needsConfiguration()), false);
  }
  walk->navigationBar()->setBarStyle(BarStyle::black);
  walk->setModalPresentationStyle(ModalPresentationStyle::formSheet);
  return walk;
}

Ref<JXFeatureConfirmationPageViewController> JXFeatureConfirmationViewController::viewControllerForFeature(
    const Ref<JXFeature>& feature, bool isLast) {
  // isLast only picks the button's first title, while the last-feature mark is about position
  // alone. A final feature with a configuration page has isLast false but is still marked last.
  auto page = JXFeatureConfirmationPageViewController::withFeature(feature, isLast);
  page->setLastFeature(!features_.empty() && features_.back() == feature);
  return page;
}

std::optional<size_t> JXFeatureConfirmationViewController::indexOf(const JXFeature* feature) const {
  for (size_t i = 0; i < features_.size(); ++i)
    if (features_[i].get() == feature) return i;
  return std::nullopt;
}

void JXFeatureConfirmationViewController::pushPageAt(size_t index) {
  const auto& feature = features_[index];
  pushViewController(viewControllerForFeature(feature, index + 1 == features_.size() && !feature->needsConfiguration()),
                     true);
}

// Takes both kinds of page. An opt-in page whose feature has a configuration page leads there and
// returns; that page later comes in as the sender, and only then does the walk pass to the next
// feature.
void JXFeatureConfirmationViewController::nextPage(ViewController& sender) {
  if (finished_) return;
  std::optional<size_t> index;
  if (auto* page = dynamic_cast<JXFeatureConfirmationPageViewController*>(&sender)) {
    index = indexOf(page->feature().get());
    if (index && page->feature()->needsConfiguration()) {
      const auto& feature = page->feature();
      // The page pointer can't be null here, since the feature's setter keeps only controllers of
      // that type. In a walk of three, index 2 gives 2 + 1 == 3, so the page is told it is last.
      feature->configurationPage()->setLast(*index + 1 == features_.size());
      pushViewController(feature->configurationViewController(), true);
      return;
    }
  } else {
    // A configuration page: the feature that brought it.
    for (size_t i = 0; i < features_.size() && !index; ++i)
      if (features_[i]->configurationViewController().get() == &sender) index = i;
  }
  if (!index) {
    JXCLOG("Opt-in page of no feature of this walk: %@", sender.description());
    return;
  }
  if (*index + 1 < features_.size()) {
    pushPageAt(*index + 1);
    return;
  }
  // Set before recording and dismissing, so another tap while the walk is closing returns at the
  // top and neither step runs twice.
  finished_ = true;
  JXFeatureConfirmationController::sharedInstance()->flagFeaturesAsConfirmedForCurrentUser(features_);
  dismissViewController(true);
}
