/*
 * Keeps one map from screen kind to factory and builds screens from it. make runs the factory and
 * tags its result with the kind as an associated object, which kindOf later reads back.
 * makeOrEmptyState goes through make first and, when that gives null, builds a placeholder
 * controller here and tags it the same way, so both sorts of screen can be recognised. Nothing
 * locks the map, so calls have to stay on one thread.
 */
#include "ui/kit/JXScreenTable.h"

#include <map>
#include <utility>

#include "platform/Localization.h"
#include "platform/ui/controller/ViewController.h"
#include "platform/ui/controls/Label.h"
#include "ui/kit/JXLonelyAppView.h"
#include "ui/kit/UIColorAdditions.h"

namespace {
// Shared by the two places that store the tag and by kindOf, which casts the stored value back to
// JXScreenKind. Storing another type under this key would make that any_cast throw.
const char* const kKindKey = "JXScreenKind";

// The empty state of a kind without a screen: its title in the bar and a
// line that says so (the home screen's is the lonely-app view).
class JXEmptyStateView : public platform::ui::View {
 public:
  // Creates label_, which setMessage and layoutSubviews use without a null check, so this has to
  // run before either.
  void initWithFrame(platform::ui::Rect frame) override {
    View::initWithFrame(frame);
    setBackgroundColor(UIColor::zelkVeryDarkColor());
    label_ = View::make<platform::ui::Label>();
    label_->setTextColor(platform::ui::Color::white(0.6f));
    label_->setFont(platform::ui::Font::systemFont(16));
    label_->setTextAlignment(platform::ui::TextAlignment::center);
    label_->setNumberOfLines(0);
    label_->setBackgroundColor(platform::ui::Color::clear());
    addSubview(label_);
  }
  void setMessage(std::string message) { label_->setText(std::move(message)); }
  void layoutSubviews() override {
    View::layoutSubviews();
    // Insets the sides only, so the message stays centred over the full height: a view 320 wide
    // gives a label 280 wide.
    label_->setFrame(bounds().insetBy(20, 0));
  }

 private:
  Ref<platform::ui::Label> label_;
};

Ref<platform::ui::ViewController> emptyState(JXScreenKind kind) {
  using namespace platform::ui;
  auto controller = makeRef<ViewController>();
  controller->setTitle(JXScreenTable::titleOf(kind));
  if (kind == JXScreenKind::home) {
    auto lonely = View::make<JXLonelyAppView>(Screen::mainBounds());
    lonely->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    controller->setView(lonely);
  } else {
    auto view = View::make<JXEmptyStateView>(Screen::mainBounds());
    view->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    view->setMessage(platform::localizedString("This screen is not available yet."));
    controller->setView(view);
  }
  // The mini player's sheet on phones has its size.
  controller->setContentSizeForViewInPopover(kind == JXScreenKind::miniPlayer ? Size{284, 256} : Size{320, 200});
  return controller;
}

// The table is built on the first call, so a factory can be registered from another file's static
// initialiser whatever the initialisation order.
std::map<JXScreenKind, JXScreenTable::Factory>& factories() {
  static std::map<JXScreenKind, JXScreenTable::Factory> table;
  return table;
}
}  // namespace

// An empty factory removes the entry instead of being stored. That keeps has() truthful and means
// make never calls an empty std::function.
void JXScreenTable::setFactory(JXScreenKind kind, Factory factory) {
  if (factory)
    factories()[kind] = std::move(factory);
  else
    factories().erase(kind);
}

void JXScreenTable::removeAllFactories() { factories().clear(); }

bool JXScreenTable::has(JXScreenKind kind) { return factories().count(kind) != 0; }

Ref<platform::ui::ViewController> JXScreenTable::make(JXScreenKind kind, const JXScreenRequest& request) {
  // Uses find because operator[] would insert an empty factory for an unknown kind, and has()
  // would then report it as present.
  auto found = factories().find(kind);
  if (found == factories().end()) return nullptr;
  auto screen = found->second(request);
  // A factory may answer null, as the flows that present their own screens do; there is nothing to
  // tag then.
  if (screen) screen->setAssociatedObject(kKindKey, kind);
  return screen;
}

// make gives null both for a missing factory and for a factory that made nothing, so either case
// ends in the empty state. A caller that must tell them apart needs has() and make.
Ref<platform::ui::ViewController> JXScreenTable::makeOrEmptyState(JXScreenKind kind, const JXScreenRequest& request) {
  if (auto screen = make(kind, request)) return screen;
  auto screen = emptyState(kind);
  screen->setAssociatedObject(kKindKey, kind);
  return screen;
}

std::optional<JXScreenKind> JXScreenTable::kindOf(const platform::ui::ViewController& controller) {
  if (auto* a = controller.associatedObject(kKindKey)) return std::any_cast<JXScreenKind>(*a);
  return std::nullopt;
}

// The switch has no default, so a compiler that checks enum switches can point out a new kind
// without a title.
std::string JXScreenTable::titleOf(JXScreenKind kind) {
  const char* title = "";
  switch (kind) {
    case JXScreenKind::home: title = "Home"; break;
    case JXScreenKind::settings: title = "Settings"; break;
    case JXScreenKind::servers: title = "Servers"; break;
    case JXScreenKind::friends: title = "Friends"; break;
    case JXScreenKind::myZelkSettings: title = "Zelk Account"; break;
    case JXScreenKind::syncStatus: title = "Sync Status"; break;
    case JXScreenKind::syncSettings: title = "Sync Settings"; break;
    case JXScreenKind::nowPlaying: title = "Now Playing"; break;
    case JXScreenKind::miniPlayer: title = "Remote"; break;
    case JXScreenKind::itemDetail: title = "Details"; break;
    case JXScreenKind::photo: title = "Photos"; break;
    case JXScreenKind::catalog: title = "Library"; break;
    case JXScreenKind::playQueue: title = "Playlist"; break;
    case JXScreenKind::recommend: title = "Recommend"; break;
    case JXScreenKind::share: title = "Share"; break;
    case JXScreenKind::featureConfirmation: title = "Features"; break;
  }
  return platform::localizedString(title);
}
