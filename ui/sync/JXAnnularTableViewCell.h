// A styled cell whose accessory is a small ring that fills with progress:
// the running sync job of the status popover and the sync settings rows.
// Main thread only.
#pragma once

#include "ui/kit/JXProgressHUD.h"
#include "ui/kit/JXStyledTableViewCell.h"

class JXAnnularTableViewCell : public JXStyledTableViewCell {
 public:
  void initWithStyle(Style style, std::string reuseIdentifier) override;
  // The ring; the job cell moves it into its own accessory view.
  const Ref<JXRoundProgressView>& progressView() const { return progressView_; }
  // Read from and written to the ring.
  float progress() const { return progressView_ ? progressView_->progress() : 0; }
  void setProgress(float p) {
    if (progressView_) progressView_->setProgress(p);
  }

 private:
  Ref<JXRoundProgressView> progressView_;
};
