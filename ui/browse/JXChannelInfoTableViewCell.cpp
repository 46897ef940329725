/*
 * Builds a table row with a text, a faded picture and a button, lays it out for the device class
 * and turns a press into navigation. make() creates the cell and initWithStyle() its subviews,
 * which layoutSubviews() then places. Layout and press both ask serversOfferChannels() again, so
 * they follow the content manager's list as it is at that moment. A press goes out through the
 * screen given to setViewController(); until one is set, or after it has gone, the press does
 * nothing.
 */
#include "ui/browse/JXChannelInfoTableViewCell.h"

#include <cmath>

#include "content/JXContentManager.h"
#include "model/JXCDirectoryObject.h"
#include "platform/Localization.h"
#include "platform/ui/controls/ConfirmButton.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/core/Font.h"
#include "platform/ui/gfx/Image.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "ui/browse/JXBrowseImages.h"
#include "ui/browse/JXMediaTableViewController.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/kit/UIImageAdditions.h"

using platform::localizedString;
using namespace platform::ui;

namespace {
bool handheld() { return !DeviceTraits::current().tablet; }
}  // namespace

Ref<JXChannelInfoTableViewCell> JXChannelInfoTableViewCell::make() {
  return TableViewCell::withStyle<JXChannelInfoTableViewCell>(TableViewCellStyle::defaultStyle,
                                                              "JXChannelInfoTableViewCell");
}

bool JXChannelInfoTableViewCell::serversOfferChannels() {
  return !JXContentManager::sharedManager()->channels().empty();
}

void JXChannelInfoTableViewCell::initWithStyle(TableViewCellStyle style, std::string reuseIdentifier) {
  TableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  registerBrowseImages();
  setBackgroundColor(UIColor::veryDarkBackgroundColor());

  infoLabel_ = View::make<Label>();
  infoLabel_->setTextColor(Color::white(0.8f, 1));
  infoLabel_->setFont(Font::boldSystemFont(handheld() ? 13 : 16));
  infoLabel_->setText(localizedString("Channels supplement the content available from your media server by accessing "
                                      "a wide variety of online sources and other applications."));
  infoLabel_->setBackgroundColor(Color::clear());
  // Zero means no line limit, so the long text wraps within the frame that layoutSubviews() gives
  // it.
  infoLabel_->setNumberOfLines(0);

  backgroundImage_ = View::make<ImageView>();
  backgroundImage_->setImage(UIImage::imageNamed("ChannelInfoBackground.png"));
  backgroundImage_->setContentMode(ContentMode::scaleAspectFit);
  backgroundImage_->setAlpha(0.5);

  button_ = View::make<ConfirmButton>();
  button_->setButtonTitle(serversOfferChannels() ? localizedString("VIEW CHANNELS") : localizedString("GET CHANNELS"));
  button_->setConfirmationTitle(std::nullopt);
  button_->setTintColor(UIColor::lightOrangeColor());
  // The cell owns the button and the button owns this action, so a strong reference to the cell
  // would form a cycle.
  auto weak = weakSelf<JXChannelInfoTableViewCell>();
  button_->confirmAction = [weak](ConfirmButton&) {
    if (auto cell = weak.lock()) cell->buttonClicked();
  };

  // The order sets the stacking: the picture is added first and lies behind the text and the
  // button, whose frames can overlap it.
  contentView()->addSubview(backgroundImage_);
  contentView()->addSubview(infoLabel_);
  contentView()->addSubview(button_);
}

void JXChannelInfoTableViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const double w = contentView()->bounds().size.width;
  const bool phone = handheld();
  const bool offers = serversOfferChannels();
  if (phone) {
    // The picture ends 6 points before the right edge on both device classes (244 - 238 and 334 -
    // 328). In a row 320 wide it spans 76 to 314 and so runs under the text, which spans 16 to
    // 266.
    backgroundImage_->setFrame(Rect::make(w - 244, 0, 238, 116));
    infoLabel_->setFrame(Rect::make(16, 4, 250, 70));
  } else {
    backgroundImage_->setFrame(Rect::make(w - 334, 0, 328, 160));
    infoLabel_->setFrame(Rect::make(26, 4, 360, 100));
  }
  const double width = button_->frame().size.width;
  // When channels are offered the anchor's x is fixed. Otherwise it is the button's width plus the
  // text's left margin, cut to whole points: a width of 120.5 on a handheld gives 136.5 and then
  // 136.
  const double x = offers ? (phone ? 154 : 164) : std::trunc(width + (phone ? 16 : 26));
  button_->setAnchorPoint(Point{x, phone ? 80.0 : 116.0});
}

void JXChannelInfoTableViewCell::buttonClicked() {
  auto screen = viewController_.lock();
  if (!screen) return;
  // The row has no object of its own, so a directory is made for each press, on the server that is
  // current at that time. Its key chooses between the list of installed channels and the channel
  // directory.
  auto directory = makeRef<JXCDirectoryObject>();
  directory->setServer(JXConfigSettings::sharedInstance()->currentServer());
  if (serversOfferChannels()) {
    directory->setTitle(localizedString("Channels"));
    directory->setKey(std::string("/system/plugins/all"));
  } else {
    directory->setTitle(localizedString("Channel Directory"));
    directory->setKey(std::string("/system/channeldirectory"));
  }
  screen->navigateToObject(directory, nullptr);
}
