/*
 * Puts a controller's view in a panel inside a window of its own, over a dimming backdrop, and
 * takes it down again. Presenting builds window, backdrop and panel, sizes them, then adds the
 * content between its begin and end appearance calls; dismissing mirrors this and drops the
 * window. A non-null window_ is the mark of being shown, so both operations test it first. A
 * static list holds a strong reference to each shown sheet, which lives on even if its caller lets
 * go.
 */
#include "platform/ui/controller/FormSheetPresenter.h"

#include <algorithm>
#include <cmath>

#include "platform/RunLoop.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/view/GestureRecognizer.h"

namespace platform::ui {

namespace {
// Allocated once and not freed, so no static destructor releases sheets during program exit.
std::vector<Ref<FormSheetPresenter>>& shown() {
  static auto* list = new std::vector<Ref<FormSheetPresenter>>;
  return *list;
}
constexpr double kTopMargin = 20;
}  // namespace

FormSheetPresenter::FormSheetPresenter(Ref<ViewController> content) : content_(std::move(content)) {}

FormSheetPresenter::~FormSheetPresenter() = default;

void FormSheetPresenter::presentAnimated(ViewController* presenter, bool, std::function<void()> completion) {
  checkMainThread("FormSheetPresenter::presentAnimated");
  if (window_ || !content_) return;
  Window* host = presenter && presenter->isViewLoaded() ? presenter->view()->window() : Window::keyWindow().get();
  shown().push_back(selfRef<FormSheetPresenter>());
  window_ = Window::make(host ? host->frame() : Rect{});
  window_->setWindowLevel(kFormSheetWindowLevel);
  if (host) window_->setTintColor(host->tintColor());
  auto backdrop = View::make(window_->bounds());
  backdrop->setAccessibilityLabel("form sheet background");
  backdrop->setBackgroundColor(Color::rgb(0, 0, 0, 0.4f));
  backdrop->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  // A strong reference in the handler would make the sheet keep itself alive through its own
  // window.
  WeakRef<FormSheetPresenter> weak = selfRef<FormSheetPresenter>();
  backdrop->addGestureRecognizer(makeRef<TapGestureRecognizer>([weak](GestureRecognizer&) {
    if (auto self = weak.lock(); self && self->shouldDismissOnBackgroundViewTap) self->dismissAnimated(true);
  }));
  window_->addSubview(backdrop);
  panel_ = View::make();
  panel_->setAccessibilityLabel("form sheet");
  panel_->layer().setCornerRadius(6);
  panel_->setClipsToBounds(true);
  window_->addSubview(panel_);
  const Ref<View>& v = content_->view();
  place();
  content_->beginAppearanceTransition(true, false);
  panel_->addSubview(v);
  window_->makeKeyAndVisible();
  content_->endAppearanceTransition();
  if (completion) RunLoop::main().perform(std::move(completion));
}

void FormSheetPresenter::place() {
  Rect wb = window_->bounds();
  // The default 284 by 284 in a 320 by 480 window gives x 18, and y 98 when centred vertically,
  // else 20. A size larger than the window is cut to it.
  Size s{std::min(presentedFormSheetSize.width, wb.width()), std::min(presentedFormSheetSize.height, wb.height())};
  double x = std::round((wb.width() - s.width) / 2);
  double y = shouldCenterVertically ? std::round((wb.height() - s.height) / 2) : kTopMargin;
  panel_->setFrame(Rect::make(x, y, s.width, s.height));
  content_->view()->setFrame(Rect::make(0, 0, s.width, s.height));
}

void FormSheetPresenter::dismissAnimated(bool, std::function<void()> completion) {
  if (!window_) return;
  // The list may hold the last reference, so erasing it without this one could destroy the sheet
  // in mid-dismissal.
  Ref<FormSheetPresenter> keep = selfRef<FormSheetPresenter>();
  auto& list = shown();
  list.erase(std::remove(list.begin(), list.end(), keep), list.end());
  content_->beginAppearanceTransition(false, false);
  if (content_->isViewLoaded()) content_->view()->removeFromSuperview();
  content_->endAppearanceTransition();
  window_->setHidden(true);
  window_.reset();
  panel_.reset();
  if (completion) RunLoop::main().perform(std::move(completion));
}

std::vector<Ref<FormSheetPresenter>> FormSheetPresenter::visibleFormSheets() { return shown(); }

}  // namespace platform::ui
