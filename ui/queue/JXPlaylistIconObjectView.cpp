/*
 * Sizes, fills and lays out a playlist tile, with one set of numbers for handheld devices and a
 * larger one for the rest. The metrics give the row height, tile size and thumbnail size, and the
 * view creates two labels, fills in the server name and positions everything from the cover's
 * height.
 */
#include "ui/queue/JXPlaylistIconObjectView.h"

#include <cmath>

#include "model/JXCBaseObject.h"
#include "servers/JXCServer.h"

using namespace platform::ui;

namespace {
bool handheld() { return JXObjectView::isHandheld(); }
}  // namespace

double JXPlaylistIconObjectViewMetrics::rowHeightForContainer(const Ref<JXCContainer>&) const {
  return handheld() ? 104.0 : 160.0;
}

Size JXPlaylistIconObjectViewMetrics::sizeToFitObjectType(JXCObjectType) const {
  return handheld() ? Size{100, 104} : Size{150, 150};
}

int JXPlaylistIconObjectViewMetrics::thumbSizeForObject(const Ref<JXCBaseObject>&) const { return handheld() ? 128 : 256; }

const JXPlaylistIconObjectViewMetrics& JXPlaylistIconObjectView::classMetrics() {
  static const JXPlaylistIconObjectViewMetrics metrics;
  return metrics;
}

void JXPlaylistIconObjectView::createControls() {
  const double size = handheld() ? 11 : 14;
  titleLabel = centredLabel(Font::boldSystemFont(size), 0.8f);
  subtitleLabel = centredLabel(Font::systemFont(size - 1), 0.6f);
}

void JXPlaylistIconObjectView::updateControls() {
  if (!item()) return;
  detailButton()->setHidden(true);
  auto server = item()->server();
  // A missing server or name gives an empty string, which clears whatever the label showed before.
  subtitleLabel->setText(server ? server->friendlyName().value_or("") : std::string());
}

void JXPlaylistIconObjectView::layoutControls() {
  const bool phone = handheld();
  const double width = bounds().width();
  double h = phone ? 57 : 85;
  // The labels are placed relative to h, so shrinking the cover moves them up too and frees room
  // for the indicator: on a handheld h drops from 57 to 25 and the indicator's centre lands at 77.
  if (showsProgressIndicator()) {
    h -= 32;
    progressIndicatorImageView()->setCenter({width / 2, h + (phone ? 52 : 56)});
  }
  double aspect = 1;
  if (auto image = thumbImageView()->image(); image && image->size().height > 0)
    aspect = image->size().width / image->size().height;
  const double w = h * aspect;
  // Integer division keeps x on a whole point: width 100 with a square 57-point cover leaves 43,
  // so x is 21.
  const double x = static_cast<double>(static_cast<long>(std::trunc(width - w)) / 2);
  thumbImageView()->setFrame(Rect::make(x, 14, w, h));
  activityIndicator()->setCenter({thumbImageView()->frame().midX(), thumbImageView()->frame().midY()});
  titleLabel->setFrame(Rect::make(10, h + (phone ? 12 : 16), width - 20, 30));
  subtitleLabel->setFrame(Rect::make(10, h + (phone ? 24 : 32), width - 20, 30));
  setAlpha(1.0f);
}
