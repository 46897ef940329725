// The camera-upload progress row: a spinner at the left while work goes
// on, a title over a subtitle, and the thumbnail of the photo sent last at
// the right (40 x 40, aspect fill, clipped). The settings screen fills the
// texts, the image and the spinner state; the cell only lays its views out.
// A reused cell keeps its image and texts until they are set anew. Main
// thread.
#pragma once

#include "platform/ui/controls/ActivityIndicatorView.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "ui/kit/JXStyledTableViewCell.h"

class JXUploadPhotoTableViewCell : public JXStyledTableViewCell {
 public:
  static constexpr double kRowHeight = 54, kPhotoSize = 40, kMargin = 15, kGap = 2;

  // The row height the settings screen gives the row.
  static double height() { return kRowHeight; }

  void initWithStyle(Style style, std::string reuseIdentifier) override;
  void layoutSubviews() override;

  const Ref<platform::ui::ImageView>& photoView() const { return photoView_; }
  const Ref<platform::ui::Label>& titleLabel() const { return titleLabel_; }
  const Ref<platform::ui::Label>& subtitleLabel() const { return subtitleLabel_; }
  const Ref<platform::ui::ActivityIndicatorView>& activityIndicator() const { return activityIndicator_; }

  // Starts or stops the spinner; the labels move with it at the next layout.
  void animateIndicator(bool animate);

 private:
  Ref<platform::ui::ImageView> photoView_;
  Ref<platform::ui::Label> titleLabel_;
  Ref<platform::ui::Label> subtitleLabel_;
  Ref<platform::ui::ActivityIndicatorView> activityIndicator_;
};
