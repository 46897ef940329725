// The opt-in pages: a navigation controller walking through the features
// still to be asked about, one page per feature (a picture, a title, an
// explanation and the accept and decline rows), with an accepted
// feature's configuration page after its own page. Leaving the last page
// records every feature of the walk as asked and closes the walk.
//
// Each page keeps its feature, and a configuration page is known by the
// feature that brought it, so the walk never takes a position in the
// navigation stack for a feature's index.
//
// Threads: main.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/view/View.h"
#include "ui/kit/JXStyledTableViewController.h"
#include "ui/shell/JXFeature.h"

namespace platform::ui {
class ImageView;
class Label;
}  // namespace platform::ui

// The page's table header: title, picture and message.
class JXFeatureHeaderView : public platform::ui::View {
 public:
  static Ref<JXFeatureHeaderView> withFeature(platform::ui::Rect frame, const Ref<JXFeature>& feature);
  void layoutSubviews() override;
  // Own width; the message's height within it plus 310 (210 on a screen
  // 480 points high or less).
  platform::ui::Size sizeThatFits(platform::ui::Size size) const override;

  const Ref<platform::ui::Label>& titleLabel() const { return titleLabel_; }
  const Ref<platform::ui::Label>& messageLabel() const { return messageLabel_; }
  const Ref<platform::ui::ImageView>& imageView() const { return imageView_; }

 private:
  Ref<platform::ui::Label> titleLabel_, messageLabel_;
  Ref<platform::ui::ImageView> imageView_;
};

class JXFeatureConfirmationPageViewController : public JXStyledTableViewController {
 public:
  // The button reads "Done" when `last`, else "Next"; disabled until a choice.
  static Ref<JXFeatureConfirmationPageViewController> withFeature(Ref<JXFeature> feature, bool last);
  explicit JXFeatureConfirmationPageViewController(Ref<JXFeature> feature);  // use withFeature

  const Ref<JXFeature>& feature() const { return feature_; }
  // -1 nothing chosen, 0 accept, 1 decline.
  long selectedIndex() const { return selectedIndex_; }
  // The page's feature is the walk's last (a configuration page may still follow).
  void setLastFeature(bool lastFeature) { lastFeature_ = lastFeature; }
  const Ref<JXFeatureHeaderView>& headerView() const { return headerView_; }

  // The button's action: runs the chosen action, then moves the walk on.
  void nextPage();

  void viewDidLoad() override;
  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

 private:
  void setButtonTitle(const std::string& title, bool enabled);
  Ref<JXFeature> feature_;
  long selectedIndex_ = -1;
  bool lastFeature_ = false;
  Ref<JXFeatureHeaderView> headerView_;
};

class JXFeatureConfirmationViewController : public platform::ui::NavigationController {
 public:
  // At least one feature.
  static Ref<JXFeatureConfirmationViewController> withFeatures(std::vector<Ref<JXFeature>> features);

  const std::vector<Ref<JXFeature>>& features() const { return features_; }
  Ref<JXFeatureConfirmationPageViewController> viewControllerForFeature(const Ref<JXFeature>& feature, bool isLast);
  // A page or a configuration page is done.
  void nextPage(platform::ui::ViewController& sender);
  // Whether the walk ended (the features were recorded).
  bool finished() const { return finished_; }

 private:
  std::optional<size_t> indexOf(const JXFeature* feature) const;
  void pushPageAt(size_t index);
  std::vector<Ref<JXFeature>> features_;
  bool finished_ = false;
};
