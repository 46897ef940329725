/*
 * Turns a container's preference children into editable rows and sends all their values in one
 * request. Both the rows and the request are built from prefs(), which filters the children anew
 * on each call, so a row number is an index into that list. Switch and text cells are bound to the
 * preference objects themselves, and a choice row hands its object to the picker. save() therefore
 * reads the values from the objects, not from the cells. It loads the request behind the overlay,
 * and finishSave() then decides whether the sheet closes.
 */
#include "ui/settings/JXPrefsViewController.h"

#include <memory>

#include "ui/kit/JXMainNavigation.h"
#include "core/JXCContainer.h"
#include "core/JXCLog.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "model/JXCBoolPrefObject.h"
#include "model/JXCEnumPrefObject.h"
#include "model/JXCTextPrefObject.h"
#include "ui/kit/JXStyledTableViewCell.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXColoredBarButtonItem.h"
#include "ui/kit/JXStockTableViewCells.h"
#include "ui/kit/JXSwitchTableCell.h"
#include "ui/kit/JXTextFieldTableCell.h"
#include "ui/settings/JXEnumPrefViewController.h"
#include "ui/settings/JXPrefTableViewCell.h"

using namespace platform::ui;
using platform::localizedString;

namespace {

// The masks of the hidden values for the time of one request.
class HiddenValues {
 public:
  // For each non-empty secure text value, has the log replace the whole "name=value" pair. A pair
  // "pin=1234" gives the name "pin" and is logged as "pin=[hidden]". The pair comes from
  // queryStringParameter(), so the mask has the form that method gives the value.
  explicit HiddenValues(const std::vector<Ref<JXCPrefObject>>& prefs) {
    for (const auto& pref : prefs) {
      auto text = std::dynamic_pointer_cast<JXCTextPrefObject>(pref);
      if (!text || !text->secure() || text->stringValue().empty()) continue;
      std::string pair = text->queryStringParameter();
      std::string name = pair.substr(0, pair.find('='));
      ids_.push_back(JXCLog::addMaskedText(pair, name + "=[hidden]"));
    }
  }
  // The masks last exactly as long as this object, so it has to outlive the load whose log lines
  // they cover.
  ~HiddenValues() {
    for (int id : ids_) JXCLog::removeMaskedText(id);
  }
  // A copy would hold the same ids and remove each mask a second time.
  HiddenValues(const HiddenValues&) = delete;
  HiddenValues& operator=(const HiddenValues&) = delete;

 private:
  std::vector<int> ids_;
};

}  // namespace

Ref<JXPrefsViewController> JXPrefsViewController::withContainer(const Ref<JXCContainer>& container) {
  auto screen = makeRef<JXPrefsViewController>();
  screen->container_ = container;
  return screen;
}

JXPrefsViewController::~JXPrefsViewController() = default;

// Children of other kinds are skipped, so a row number can differ from the child's position: with
// a plain child first and two preferences after it, the first preference is row 0.
std::vector<Ref<JXCPrefObject>> JXPrefsViewController::prefs() const {
  std::vector<Ref<JXCPrefObject>> out;
  if (!container_) return out;
  for (const auto& child : container_->children())
    if (auto pref = std::dynamic_pointer_cast<JXCPrefObject>(child)) out.push_back(pref);
  return out;
}

// Without preferences the container's path is returned unchanged. Otherwise it is made to end in
// one slash before the values are added: "/a/prefs" becomes "/a/prefs/", and an empty path becomes
// "/".
std::string JXPrefsViewController::savePath() const {
  std::string path = container_ ? container_->path().value_or("") : std::string();
  auto settings = prefs();
  if (settings.empty()) return path;
  if (path.empty() || path.back() != '/') path += '/';
  return JXCPrefObject::setRequestPath(path, settings);
}

void JXPrefsViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  setTitle(localizedString("Preferences"));
  WeakRef<JXPrefsViewController> weak = weakSelf<JXPrefsViewController>();
  navigationItem()->setRightBarButtonItem(
      UIBarButtonItem::confirmButtonWithTitle(localizedString("Save"), [weak](BarButtonItem&) {
        if (auto self = weak.lock()) self->save();
      }));
}

void JXPrefsViewController::save() {
  if (!container_) return;
  auto request = makeRef<JXCContainer>(container_->server(), savePath());
  saveContainer_ = request;
  // The masks are in place before the overlay starts the load. The block shares a pointer to the
  // owning pointer, so its reset() destroys the masks as soon as load() returns, even if copies of
  // the block live on.
  auto hidden = std::make_shared<std::unique_ptr<HiddenValues>>(std::make_unique<HiddenValues>(prefs()));
  WeakRef<JXPrefsViewController> weak = weakSelf<JXPrefsViewController>();
  JXMainNavigation::mainController()->showHUDWithText(
      localizedString("Saving"),
      [request, hidden] {
        request->load();
        hidden->reset();
      },
      [weak, request] {
        if (auto self = weak.lock()) self->finishSave(request);
      },
      [request] { request->cancel(); });
}

void JXPrefsViewController::finishSave(const Ref<JXCContainer>& request) {
  // The server's own message comes first, then status 0 as no connection, then the bare status
  // number. Returning here leaves the sheet open with the edits.
  if (!request->loaded()) {
    std::optional<std::string> message;
    if (request->hasMessage())
      message = request->message();
    else if (request->status() == 0)
      message = localizedString("A connection to the server couldn't be established.");
    else
      message = platform::format(localizedString("The server answered with status %d."), int(request->status()));
    JXAlertView::showWithTitle(localizedString("Unable to save preferences"), message, localizedString("OK"));
    return;
  }
  if (request->hasMessage()) JXAlertView::showWithTitle(request->header(), request->message(), localizedString("OK"));
  JXMainNavigation::mainController()->dismissPresentedNavigationSheet();
}

long JXPrefsViewController::numberOfSectionsInTableView(TableView&) { return 1; }

long JXPrefsViewController::numberOfRowsInSection(TableView&, long) { return long(prefs().size()); }

Ref<TableViewCell> JXPrefsViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& p) {
  auto settings = prefs();
  // A row past the end gives null, which fails each cast below and ends in the plain cell with an
  // empty label.
  Ref<JXCPrefObject> pref = p.row < long(settings.size()) ? settings[p.row] : nullptr;
  if (auto flag = std::dynamic_pointer_cast<JXCBoolPrefObject>(pref)) {
    auto cell = JXSwitchTableCell::reusableCellForTableView(table);
    cell->textLabel().setText(flag->label().value_or(""));
    cell->setObject(flag);
    cell->setKeyPath("value");
    return cell;
  }
  if (auto text = std::dynamic_pointer_cast<JXCTextPrefObject>(pref)) {
    auto cell = JXTextFieldTableCell::reusableCellForTableView(table);
    cell->textLabel().setText(text->label().value_or(""));
    // Set for both cases, because a recycled field may still have the setting of another row.
    cell->textField()->setSecureTextEntry(text->secure());
    cell->setObject(text);
    cell->setKeyPath("value");
    return cell;
  }
  if (auto choice = std::dynamic_pointer_cast<JXCEnumPrefObject>(pref)) {
    auto cell = JXPrefTableViewCell::reusableCellForTableView(table);
    cell->setPref(choice);
    return cell;
  }
  // Another kind: its label only; it is still sent on save.
  auto cell = JXStyledTableViewCell::reusableCellForTableView(table);
  cell->textLabel().setText(pref ? pref->label().value_or("") : std::string());
  cell->setSelectionStyle(TableViewCellSelectionStyle::none);
  cell->setAccessoryType(TableViewCellAccessoryType::none);
  return cell;
}

// Only a choice row is let through to didSelectRowAtIndexPath below; for the others the base
// version is called by name, since this class overrides it.
std::optional<IndexPath> JXPrefsViewController::willSelectRowAtIndexPath(TableView& table, const IndexPath& p) {
  auto settings = prefs();
  if (p.row < long(settings.size()) && std::dynamic_pointer_cast<JXCEnumPrefObject>(settings[p.row])) return p;
  // Switches and fields are worked in place; the base focuses a tapped field.
  JXStyledTableViewController::didSelectRowAtIndexPath(table, p);
  return std::nullopt;
}

void JXPrefsViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& p) {
  auto settings = prefs();
  if (p.row >= long(settings.size())) return;
  table.deselectRowAtIndexPath(p, true);
  if (auto choice = std::dynamic_pointer_cast<JXCEnumPrefObject>(settings[p.row]))
    if (auto* nav = navigationController()) nav->pushViewController(JXEnumPrefViewController::withPrefObject(choice), true);
}
