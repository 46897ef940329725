/*
 * Edits one number of another object through a single slider row. The opening text is worked out
 * just before the screen appears, and each cell request then binds a cell to the same object, key
 * path and delegate.
 */
#include "ui/kit/JXSliderViewController.h"

#include "platform/KeyValue.h"
#include "platform/Value.h"
#include "ui/kit/JXSliderTableCell.h"

using namespace platform::ui;

Ref<JXSliderViewController> JXSliderViewController::withObject(const Ref<platform::Object>& object,
                                                               std::string keyPath) {
  auto screen = makeRef<JXSliderViewController>();
  screen->object_ = object;
  screen->keyPath_ = std::move(keyPath);
  return screen;
}

// Keeps the old text when the delegate is gone, or when INT_MAX asks for the value of an object
// that is gone.
void JXSliderViewController::updateCellLabelForValue(int value) {
  if (value == INT_MAX) {
    auto object = object_.lock();
    if (!object) return;
    value = int(object->valueForKeyPath(keyPath_).value.toInt());
  }
  if (auto d = delegate_.lock()) text_ = d->sliderTextForKeyPath(keyPath_, value);
}

void JXSliderViewController::viewWillAppear(bool animated) {
  JXStyledTableViewController::viewWillAppear(animated);
  updateCellLabelForValue(INT_MAX);
}

long JXSliderViewController::numberOfRowsInSection(TableView&, long) { return 1; }

Ref<TableViewCell> JXSliderViewController::cellForRowAtIndexPath(TableView& table, const IndexPath&) {
  auto cell = JXSliderTableCell::reusableCellForTableView(table, delegate_);
  cell->setObject(object_.lock());
  cell->setKeyPath(keyPath_);
  // Set after binding, so it replaces any title the binding wrote; on a phone, moving the thumb
  // replaces it in turn.
  cell->textLabel().setText(text_);
  return cell;
}

std::optional<std::string> JXSliderViewController::titleForHeaderInSection(TableView&, long) { return title(); }
