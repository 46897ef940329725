// Page controls: one dot per page; a tap that lifts in the right half moves
// to the next page, in the left half to the one before, and sends
// value-changed when the page changed. Hidden with one page when asked.
#pragma once

#include "platform/ui/controls/Control.h"

namespace platform::ui {

class PageControl : public Control {
 public:
  long numberOfPages() const { return pages_; }
  void setNumberOfPages(long n);
  long currentPage() const { return current_; }
  void setCurrentPage(long page);
  bool hidesForSinglePage() const { return hidesForSingle_; }
  void setHidesForSinglePage(bool h);
  Size sizeThatFits(Size size) const override;
  void drawDefaultLook(const Layer& layer, GraphicsContext& context) const override;
  void describeAttributes(std::vector<std::string>& out) const override;

 protected:
  void endTracking(const Touch& touch, const Event& event) override;

 private:
  void updateHidden();
  long pages_ = 0;
  long current_ = 0;
  bool hidesForSingle_ = false;
};

}  // namespace platform::ui
