// JXScrollTableViewCell: a table row showing every child of one container
// as a sideways strip of object views of one layout class. Only the views
// that intersect the visible part of the strip exist; a view that scrolls
// out goes to a pool of idle views, one that scrolls in is taken from the
// pool (or made) and bound. Views on the strip are found again by the key
// of their object, so a view that stays visible keeps its binding and its
// thumbnail. Two chevrons page the strip by one row width and fade in and
// out with what is left to see on their side. Object-view events go on to
// the delegate, except from the start of a drag until the strip rests.
//
// Contract: main thread. Binding takes the lock of the visible-view map;
// layout and scrolling take none. The positions of the children are worked
// out once per children list (the container's children generation), so a
// scroll step costs a search plus the views in sight, and allocates nothing
// while no view enters or leaves the strip.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/controls/Button.h"
#include "platform/ui/scroll/ScrollView.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/table/TableViewCell.h"
#include "ui/objectviews/JXColumnTableViewCell.h"
#include "ui/objectviews/JXObjectView.h"

class JXCObject;

class JXScrollTableViewCell : public platform::ui::TableViewCell,
                              public platform::ui::ScrollViewDelegate,
                              public JXObjectViewDelegate {
 public:
  struct VisibleView {
    Ref<JXObjectView> view;
    std::uint64_t seen = 0;  // the display pass that last found it in sight
  };
  using VisibleViews = std::unordered_map<std::string, VisibleView>;

  // Dequeues a row of class Cell under the identifier, or makes one (clear
  // background); sets its delegate either way.
  template <class Cell = JXScrollTableViewCell>
  static Ref<Cell> dequeueCell(platform::ui::TableView& tableView, const JXObjectViewClass& objectViewClass,
                               const std::string& reuseIdentifier,
                               const std::shared_ptr<JXObjectViewDelegate>& delegate) {
    auto cell = std::dynamic_pointer_cast<Cell>(tableView.dequeueReusableCellWithIdentifier(reuseIdentifier));
    if (!cell) {
      cell = withObjectViewClass<Cell>(objectViewClass, reuseIdentifier);
      cell->setBackgroundColor(platform::ui::Color::clear());
    }
    cell->setDelegate(delegate);
    return cell;
  }
  template <class Cell = JXScrollTableViewCell>
  static Ref<Cell> dequeueReusableCell(platform::ui::TableView& tableView, const JXObjectViewClass& objectViewClass,
                                       const std::shared_ptr<JXObjectViewDelegate>& delegate) {
    return dequeueCell<Cell>(tableView, objectViewClass, objectViewClass.metrics->reuseIdentifier(), delegate);
  }
  template <class Cell = JXScrollTableViewCell>
  static Ref<Cell> withObjectViewClass(const JXObjectViewClass& objectViewClass, const std::string& reuseIdentifier) {
    auto cell = TableViewCell::withStyle<Cell>(platform::ui::TableViewCellStyle::defaultStyle, reuseIdentifier);
    cell->setUpWithObjectViewClass(objectViewClass);
    return cell;
  }
  template <class Cell = JXScrollTableViewCell>
  static Ref<Cell> withObjectViewClass(const JXObjectViewClass& objectViewClass) {
    return withObjectViewClass<Cell>(objectViewClass, objectViewClass.metrics->reuseIdentifier());
  }
  ~JXScrollTableViewCell() override;

  // Binds the row; the orientation is not used here. Makes no views and
  // asks for no layout; the scroll position stays.
  virtual void prepareViewsForContainer(const Ref<JXCContainer>& container, bool loadThumbs, long orientation);
  // Brings the strip's views in line with the visible area; the chevrons follow.
  void displayVisibleObjectViews();
  std::string keyForObject(const Ref<JXCObject>& object) const;
  // A view from the pool (or a new one) bound to the object, loading its thumbnail.
  Ref<JXObjectView> viewForObject(const Ref<JXCObject>& object);
  void animateVisibilityOfControl(platform::ui::View& control, bool visible);
  double pageWidth() const;
  void leftArrowTapped();
  void rightArrowTapped();
  virtual bool showArrows() const { return true; }

  // ScrollViewDelegate
  void scrollViewDidScroll(platform::ui::ScrollView& scrollView) override;
  void scrollViewWillBeginDragging(platform::ui::ScrollView& scrollView) override;
  void scrollViewDidEndDragging(platform::ui::ScrollView& scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(platform::ui::ScrollView& scrollView) override;

  // JXObjectViewDelegate: passed on while forwardObjectEvents.
  void objectViewTapped(JXObjectView& view) override;
  void objectViewHeld(JXObjectView& view) override;
  void objectViewDetailButtonTapped(JXObjectView& view) override;

  void setFrame(platform::ui::Rect frame) override;
  void layoutSubviews() override;

  const JXObjectViewClass& objectViewClass() const { return class_; }
  const Ref<JXCContainer>& container() const { return container_; }
  const Ref<platform::ui::ScrollView>& scrollView() const { return scrollView_; }
  const VisibleViews& visibleObjectViews() const { return visible_; }
  const std::vector<Ref<JXObjectView>>& unusedObjectViews() const { return unused_; }
  const Ref<platform::ui::Button>& leftArrow() const { return leftArrow_; }
  const Ref<platform::ui::Button>& rightArrow() const { return rightArrow_; }
  bool forwardObjectEvents() const { return forwardObjectEvents_; }
  void setForwardObjectEvents(bool on) { forwardObjectEvents_ = on; }
  std::shared_ptr<JXObjectViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<JXObjectViewDelegate>& delegate) { delegate_ = delegate; }
  // The width and height of all children side by side.
  platform::ui::Size stripSize();

  // Creation after the cell itself is made; subclasses add theirs after the base's.
  virtual void setUpWithObjectViewClass(const JXObjectViewClass& objectViewClass);

 private:
  struct Slot {
    Ref<JXCObject> object;
    Ref<JXCBaseObject> item;
    std::string key;
    double x = 0, width = 0, height = 0;
  };
  // Rebuilds the slots when the bound container holds another children list.
  void refreshSlots();
  void reset(const Ref<JXCContainer>& container);
  std::shared_ptr<JXScrollTableViewCell> self();

  JXObjectViewClass class_;
  Ref<JXCContainer> container_;
  Ref<platform::ui::ScrollView> scrollView_;
  VisibleViews visible_;
  std::recursive_mutex visibleLock_;  // the lock of binding
  std::vector<Ref<JXObjectView>> unused_;
  std::vector<std::string> leaving_;  // reused by each display pass
  Ref<platform::ui::Button> leftArrow_, rightArrow_;
  bool forwardObjectEvents_ = true;
  std::weak_ptr<JXObjectViewDelegate> delegate_;

  std::vector<Slot> slots_;
  const JXCContainer* slotsContainer_ = nullptr;
  std::uint64_t slotsGeneration_ = 0;
  bool slotsValid_ = false;
  platform::ui::Size stripSize_;
  std::uint64_t pass_ = 0;
};
