// JXChannelInfoTableViewCell: a row that explains channels and leads to
// them: a text, a decorative image and one button, "VIEW CHANNELS" when the
// servers already offer channels, else "GET CHANNELS". The button's title is
// fixed when the cell is made; its place and its target are decided again
// at each layout and each press. The owning browsing screen opens the list
// or the channel directory. Main thread.
#pragma once

#include "platform/ui/table/TableViewCell.h"

namespace platform::ui {
class ConfirmButton;
class ImageView;
class Label;
}  // namespace platform::ui
class JXMediaTableViewController;

class JXChannelInfoTableViewCell : public platform::ui::TableViewCell {
 public:
  static Ref<JXChannelInfoTableViewCell> make();
  void initWithStyle(platform::ui::TableViewCellStyle style, std::string reuseIdentifier) override;
  void layoutSubviews() override;
  void buttonClicked();
  // Whether the content manager's merged channel list has channels now.
  static bool serversOfferChannels();

  const Ref<platform::ui::Label>& infoLabel() const { return infoLabel_; }
  const Ref<platform::ui::ImageView>& backgroundImage() const { return backgroundImage_; }
  const Ref<platform::ui::ConfirmButton>& button() const { return button_; }
  Ref<JXMediaTableViewController> viewController() const { return viewController_.lock(); }
  void setViewController(const Ref<JXMediaTableViewController>& controller) { viewController_ = controller; }

 private:
  Ref<platform::ui::Label> infoLabel_;
  Ref<platform::ui::ImageView> backgroundImage_;
  Ref<platform::ui::ConfirmButton> button_;
  // The screen owns the table that holds the cell: held weakly.
  WeakRef<JXMediaTableViewController> viewController_;
};
