/*
 * Builds and lays out one table row. State changes add or remove the subviews they affect and ask
 * for a new layout; layoutSubviews() then works out the frames from whichever subviews exist at
 * that moment. initWithStyle() has to run before the labels or image view are asked for, since
 * they are put into the content view it creates. Taps on the row's buttons are passed to the table
 * through a weak reference to the cell.
 */
#include "platform/ui/table/TableViewCell.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Path.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/view/Window.h"

namespace platform::ui {

namespace {

constexpr double kEditingDiscDiameter = 22;

// The stock accessory, editing and reorder marks, drawn by the renderer.
class CellGlyphView : public View {
 public:
  // deleteDisc: a red disc with a white bar; insertDisc: a green one with a
  // white cross (the editing controls at a row's left).
  enum class Kind { chevron, checkmark, grip, deleteDisc, insertDisc };
  explicit CellGlyphView(Kind kind) : kind_(kind) {}
  void initWithFrame(Rect frame) override {
    View::initWithFrame(frame);
    // Only the grip takes touches itself. A disc sits inside the editing control's button, so it
    // must let touches through for the button to fire.
    setUserInteractionEnabled(kind_ == Kind::grip);
    setOpaque(false);
  }
  std::string className() const override {
    switch (kind_) {
      case Kind::chevron: return "DisclosureIndicator";
      case Kind::checkmark: return "Checkmark";
      case Kind::grip: return "ReorderControl";
      case Kind::deleteDisc: return "DeleteControl";
      case Kind::insertDisc: return "InsertControl";
    }
    return "View";
  }
  void drawDefaultLook(const Layer&, GraphicsContext& context) const override {
    Rect b = bounds();
    if (kind_ == Kind::deleteDisc || kind_ == Kind::insertDisc) {
      const double d = kEditingDiscDiameter;
      // Centred, with the origin rounded to whole points. In a 38 by 44 control the disc starts at
      // x = 19 - 11 = 8 and y = 22 - 11 = 11.
      const Rect disc = Rect::make(std::round(b.midX() - d / 2), std::round(b.midY() - d / 2), d, d);
      context.setFillColor(kind_ == Kind::deleteDisc ? Color::rgb(1, 0.23f, 0.19f) : Color::rgb(0.3f, 0.85f, 0.4f));
      context.fillPath(Path::ellipse(disc));
      context.setFillColor(Color::whiteColor());
      // The bar is round(22 * 0.55) = 12 points long and 2 thick. The insert disc adds the same
      // bar upright, which turns the minus into a plus.
      const double bar = std::round(d * 0.55), thick = 2;
      context.fillPath(Path::rect(Rect::make(disc.midX() - bar / 2, disc.midY() - thick / 2, bar, thick)));
      if (kind_ == Kind::insertDisc)
        context.fillPath(Path::rect(Rect::make(disc.midX() - thick / 2, disc.midY() - bar / 2, thick, bar)));
      // The discs are complete once filled, so they skip the stroking below; their cases in the
      // next switch are there to keep it exhaustive.
      return;
    }
    Path p;
    switch (kind_) {
      case Kind::chevron:
        // The one-point inset leaves room for half of the two-point stroke. At the stock size of 8
        // by 13 the points are (1, 1), (7, 6.5) and (1, 12).
        p.moveTo({b.minX() + 1, b.minY() + 1});
        p.lineTo({b.maxX() - 1, b.midY()});
        p.lineTo({b.minX() + 1, b.maxY() - 1});
        p.setLineWidth(2);
        context.setStrokeColor(Color::white(0.78f));
        break;
      case Kind::checkmark:
        p.moveTo({b.minX() + 1, b.midY()});
        p.lineTo({b.minX() + b.width() * 0.4, b.maxY() - 1});
        p.lineTo({b.maxX() - 1, b.minY() + 1});
        p.setLineWidth(2);
        context.setStrokeColor(tintColor());
        break;
      case Kind::grip:
        for (int i = 0; i < 3; ++i) {
          // Three lines, four points apart around the middle: in a 38 by 44 control they lie at y
          // = 18, 22 and 26 and run from x = 9 to x = 29.
          double y = b.midY() - 4 + i * 4;
          p.moveTo({b.minX() + 9, y});
          p.lineTo({b.maxX() - 9, y});
        }
        p.setLineWidth(1);
        context.setStrokeColor(Color::white(0.65f));
        break;
      case Kind::deleteDisc:
      case Kind::insertDisc:
        break;
    }
    context.strokePath(p);
  }

 private:
  Kind kind_;
};

// Makes a new view on each call, or returns null for none. The size given here matters:
// layoutSubviews() keeps an accessory's width and height and sets just its position.
Ref<View> stockAccessory(TableViewCellAccessoryType type, TableViewCell& cell) {
  switch (type) {
    case TableViewCellAccessoryType::none: return nullptr;
    case TableViewCellAccessoryType::disclosureIndicator:
      return View::make<CellGlyphView>(Rect::make(0, 0, 8, 13), CellGlyphView::Kind::chevron);
    case TableViewCellAccessoryType::checkmark:
      return View::make<CellGlyphView>(Rect::make(0, 0, 14, 11), CellGlyphView::Kind::checkmark);
    case TableViewCellAccessoryType::detailDisclosureButton:
    // Both detail types give the same round button; a corner radius of 11 on a 22-point square
    // makes the circle.
    case TableViewCellAccessoryType::detailButton: {
      auto button = Button::withType(ButtonType::system, Rect::make(0, 0, 22, 22));
      button->setTitle(std::string("i"), kControlStateNormal);
      button->setAccessibilityLabel("More Info");
      button->layer().setCornerRadius(11);
      button->layer().setBorderWidth(1);
      button->layer().setBorderColor(cell.tintColor());
      // The cell holds the button and the button holds this handler, so a strong reference to the
      // cell would form a cycle and keep the row alive. The handler also checks for a table, as
      // table_ starts out null.
      WeakRef<View> weak = cell.selfView();
      button->addTarget(kControlEventTouchUpInside, [weak](Control&, const Event*) {
        auto c = std::static_pointer_cast<TableViewCell>(weak.lock());
        if (c && c->table()) c->table()->accessoryButtonTapped(*c);
      });
      return button;
    }
  }
  return nullptr;
}

}  // namespace

void TableViewCell::initWithStyle(TableViewCellStyle style, std::string reuseIdentifier) {
  style_ = style;
  reuseIdentifier_ = std::move(reuseIdentifier);
  // The frame comes first because the content view takes its initial size from bounds(). The width
  // of 320 is a starting value; later layouts follow the actual bounds.
  View::initWithFrame(Rect::make(0, 0, 320, kDefaultHeight));
  setBackgroundColor(Color::whiteColor());
  setClipsToBounds(true);
  contentView_ = View::make(bounds());
  // No background colour, so that the background and selection views behind the content view show
  // through.
  contentView_->setBackgroundColor(std::nullopt);
  addSubview(contentView_);
}

// Asking for the label creates it, so code that just wants to know whether there is one should
// call hasTextLabel().
Label& TableViewCell::textLabel() {
  if (!textLabel_) {
    textLabel_ = View::make<Label>();
    bool flat = DeviceTraits::current().flat();
    if (style_ == TableViewCellStyle::value2) {
      textLabel_->setFont(Font::boldSystemFont(12));
      textLabel_->setTextColor(Window::defaultTintColor());
      textLabel_->setTextAlignment(TextAlignment::right);
    } else {
      textLabel_->setFont(flat ? Font::systemFont(18) : Font::boldSystemFont(20));
    }
    textLabel_->setHighlightedTextColor(Color::whiteColor());
    textLabel_->setBackgroundColor(std::nullopt);
    contentView_->addSubview(textLabel_);
    setNeedsLayout();
  }
  return *textLabel_;
}

Label* TableViewCell::detailTextLabel() {
  if (style_ == TableViewCellStyle::defaultStyle) return nullptr;
  if (!detailTextLabel_) {
    detailTextLabel_ = View::make<Label>();
    switch (style_) {
      case TableViewCellStyle::value1:
        detailTextLabel_->setFont(Font::systemFont(17));
        detailTextLabel_->setTextColor(Color::white(0.56f));
        detailTextLabel_->setTextAlignment(TextAlignment::right);
        break;
      case TableViewCellStyle::value2: detailTextLabel_->setFont(Font::boldSystemFont(15)); break;
      // Reached by the subtitle style, since the default style has already returned null above.
      default:
        detailTextLabel_->setFont(Font::systemFont(12));
        detailTextLabel_->setTextColor(Color::white(0.5f));
        break;
    }
    detailTextLabel_->setHighlightedTextColor(Color::whiteColor());
    detailTextLabel_->setBackgroundColor(std::nullopt);
    contentView_->addSubview(detailTextLabel_);
    setNeedsLayout();
  }
  return detailTextLabel_.get();
}

ImageView& TableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = View::make<ImageView>();
    // Index 0 keeps the image behind the labels, whichever of them was made first.
    contentView_->insertSubview(imageView_, 0);
    setNeedsLayout();
  }
  return *imageView_;
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
  accessoryType_ = type;
  updateAccessory();
}

void TableViewCell::setAccessoryView(Ref<View> view) {
  // The old view must be detached here, while it is still known; updateAccessory() sees just the
  // new one.
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(view);
  updateAccessory();
}

void TableViewCell::setEditingAccessoryType(TableViewCellAccessoryType type) {
  editingAccessoryType_ = type;
  updateAccessory();
}

// Must choose in the same order as updateAccessory(), or layout would place a view that isn't in
// the cell. While editing, accessoryView_ is passed over: without an editing view the result is
// the stock mark for the editing type, which may be null.
Ref<View> TableViewCell::shownAccessory() const {
  if (!editing_ && accessoryView_) return accessoryView_;
  if (editing_ && editingAccessoryView_) return editingAccessoryView_;
  return stockAccessory_;
}

void TableViewCell::setEditingAccessoryView(Ref<View> view) {
  if (editingAccessoryView_ == view) return;
  if (editingAccessoryView_) editingAccessoryView_->removeFromSuperview();
  editingAccessoryView_ = std::move(view);
  updateAccessory();
}

// Detaches every candidate and then attaches the one that fits the current editing state. The
// stock view is thrown away and made again each time, so no changes made to it from outside
// survive.
void TableViewCell::updateAccessory() {
  if (stockAccessory_) stockAccessory_->removeFromSuperview();
  stockAccessory_.reset();
  if (accessoryView_) accessoryView_->removeFromSuperview();
  if (editingAccessoryView_) editingAccessoryView_->removeFromSuperview();
  if (!editing_ && accessoryView_) {
    addSubview(accessoryView_);
  } else if (editing_ && editingAccessoryView_) {
    addSubview(editingAccessoryView_);
  } else {
    stockAccessory_ = stockAccessory(editing_ ? editingAccessoryType_ : accessoryType_, *this);
    if (stockAccessory_) addSubview(stockAccessory_);
  }
  setNeedsLayout();
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle style) {
  selectionStyle_ = style;
  updateSelectionLook();
}

// The animation flag is ignored here and the look changes at once. The same goes for
// setHighlighted() and setEditing().
void TableViewCell::setSelected(bool selected, bool) {
  selected_ = selected;
  updateSelectionLook();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
  highlighted_ = highlighted;
  updateSelectionLook();
}

// Selected and highlighted share one look, so it goes away only when both are off or the selection
// style is none. A custom background wins over the stock one, which is made the first time it is
// needed.
void TableViewCell::updateSelectionLook() {
  bool on = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::none;
  // The white highlighted text belongs to the non-flat look; in the flat look the labels keep
  // their normal colours over the selection.
  if (textLabel_) textLabel_->setHighlighted(on && !DeviceTraits::current().flat());
  if (detailTextLabel_) detailTextLabel_->setHighlighted(on && !DeviceTraits::current().flat());
  Ref<View> shown = selectedBackgroundView_;
  if (!shown && on) {
    if (!stockSelectedBackground_) {
      stockSelectedBackground_ = View::make(bounds());
      bool flat = DeviceTraits::current().flat();
      stockSelectedBackground_->setBackgroundColor(
          flat || selectionStyle_ == TableViewCellSelectionStyle::gray ? Color::white(0.85f)
                                                                         : Color::rgb(0.02f, 0.55f, 0.96f));
    }
    shown = stockSelectedBackground_;
  }
  // Detaches whichever background is not in use, for example the stock one after a custom one has
  // been set, and both when the look is off.
  for (auto& v : {selectedBackgroundView_, stockSelectedBackground_})
    if (v && (v != shown || !on)) v->removeFromSuperview();
  // A background already in place is left alone. Otherwise it goes right above backgroundView_, or
  // to the very bottom if there is none, and so stays behind the content view.
  if (on && shown && shown->superview() != this) {
    shown->setFrame(bounds());
    insertSubviewAbove(shown, backgroundView_.get());
    if (!backgroundView_) insertSubview(shown, 0);
  }
  setNeedsLayout();
}

// setEditingStyleShown() just stores its value, so the table has to call it before this for the
// right control to appear. Leaving editing also takes down an open delete confirmation.
void TableViewCell::setEditing(bool editing, bool) {
  if (editing_ == editing) return;
  editing_ = editing;
  if (!editing) hideDeleteConfirmation();
  updateEditingControls();
  updateAccessory();
}

void TableViewCell::setShowsReorderControl(bool on) {
  showsReorderControl_ = on;
  updateEditingControls();
}

// Brings the two controls in line with the current flags, creating or removing each only when its
// presence has to change. The kind of disc, its label and its handler are fixed when the control
// is created.
void TableViewCell::updateEditingControls() {
  bool wantsControl = editing_ && editingStyle_ != TableViewCellEditingStyle::none;
  if (wantsControl && !editingControl_) {
    editingControl_ = Button::withType(ButtonType::custom, Rect::make(0, 0, kEditingControlWidth, kDefaultHeight));
    bool insert = editingStyle_ == TableViewCellEditingStyle::insert;
    auto disc = View::make<CellGlyphView>(editingControl_->bounds(),
                                          insert ? CellGlyphView::Kind::insertDisc : CellGlyphView::Kind::deleteDisc);
    // Lets the disc follow the button when layoutSubviews() stretches it to the row's height; the
    // mark is drawn centred in whatever bounds it gets.
    disc->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    editingControl_->addSubview(disc);
    editingControl_->setAccessibilityLabel(insert ? "Insert" : "Delete");
    WeakRef<View> weak = selfView();
    editingControl_->addTarget(kControlEventTouchUpInside, [weak](Control&, const Event*) {
      auto c = std::static_pointer_cast<TableViewCell>(weak.lock());
      if (c && c->table()) c->table()->editingControlTapped(*c);
    });
    addSubview(editingControl_);
  } else if (!wantsControl && editingControl_) {
    editingControl_->removeFromSuperview();
    editingControl_.reset();
  }
  bool wantsGrip = editing_ && showsReorderControl_;
  if (wantsGrip && !reorderControl_) {
    reorderControl_ = View::make<CellGlyphView>(Rect::make(0, 0, kReorderControlWidth, kDefaultHeight),
                                                CellGlyphView::Kind::grip);
    addSubview(reorderControl_);
  } else if (!wantsGrip && reorderControl_) {
    reorderControl_->removeFromSuperview();
    reorderControl_.reset();
  }
  setNeedsLayout();
}

// Does nothing while a confirmation is already showing, so the first title stays. The button's
// final place is set in layoutSubviews().
void TableViewCell::showDeleteConfirmation(const std::string& title) {
  if (deleteButton_) return;
  deleteButton_ = Button::withType(ButtonType::custom, Rect::make(0, 0, kDeleteButtonWidth, bounds().height()));
  deleteButton_->setTitle(title, kControlStateNormal);
  deleteButton_->setTitleColor(Color::whiteColor(), kControlStateNormal);
  deleteButton_->setBackgroundColor(Color::rgb(1, 0.23f, 0.19f));
  WeakRef<View> weak = selfView();
  deleteButton_->addTarget(kControlEventTouchUpInside, [weak](Control&, const Event*) {
    auto c = std::static_pointer_cast<TableViewCell>(weak.lock());
    if (c && c->table()) c->table()->deleteConfirmed(*c);
  });
  addSubview(deleteButton_);
  setNeedsLayout();
}

void TableViewCell::hideDeleteConfirmation() {
  if (!deleteButton_) return;
  deleteButton_->removeFromSuperview();
  deleteButton_.reset();
  setNeedsLayout();
}

void TableViewCell::setBackgroundView(Ref<View> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  // Index 0 puts it beneath a selection background that may already be showing.
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(Ref<View> view) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(view);
  updateSelectionLook();
}

void TableViewCell::prepareForReuse() {
  hideDeleteConfirmation();
  // Sets the fields directly, so overrides of setSelected() and setHighlighted() don't run and the
  // look is updated once. Texts, accessories and the editing state stay as they were.
  selected_ = highlighted_ = false;
  updateSelectionLook();
}

void TableViewCell::setSeparator(bool shown, Color color, double left, double right) {
  if (!shown) {
    if (separator_) separator_->removeFromSuperlayer();
    separator_.reset();
    return;
  }
  if (!separator_) {
    separator_ = Layer::make();
    separator_->setName("separator");
    layer().addSublayer(separator_);
  }
  separator_->setBackgroundColor(color);
  separatorLeft_ = left;
  separatorRight_ = right;
  // One device pixel: 0.5 points at scale 2. Scales below 1 count as 1, which also rules out
  // dividing by zero.
  double h = 1.0 / std::max(1.0, DeviceTraits::current().scale);
  placeSeparator(h);
}

// Needs an existing separator_; both callers make sure of that. With a 320 by 44 row, a left inset
// of 15 and a height of 0.5, the line is 305 wide at (15, 43.5). Insets wider than the row give a
// width of 0.
void TableViewCell::placeSeparator(double height) {
  Rect b = bounds();
  double width = std::max(0.0, b.width() - separatorLeft_ - separatorRight_);
  separator_->setFrame(Rect::make(separatorLeft_, b.height() - height, width, height));
}

void TableViewCell::layoutSubviews() {
  View::layoutSubviews();
  Rect b = bounds();
  for (auto& v : {backgroundView_, selectedBackgroundView_, stockSelectedBackground_})
    if (v) v->setFrame(b);
  // left and right close in on the space for the content view as each control takes its share. In
  // a 320-point row with an editing control, a grip and a chevron, left is 38 and right 282; the
  // chevron sits at 282 - 15 - 8 = 259, right drops to 249, and the content view gets 211 points.
  double left = 0, right = b.width();
  if (editingControl_) {
    editingControl_->setFrame(Rect::make(0, 0, kEditingControlWidth, b.height()));
    left = kEditingControlWidth;
  }
  // The confirmation button and the grip compete for the right edge, and the button wins.
  if (deleteButton_) {
    deleteButton_->setFrame(Rect::make(b.width() - kDeleteButtonWidth, 0, kDeleteButtonWidth, b.height()));
    right = b.width() - kDeleteButtonWidth;
  } else if (reorderControl_) {
    reorderControl_->setFrame(Rect::make(b.width() - kReorderControlWidth, 0, kReorderControlWidth, b.height()));
    right = b.width() - kReorderControlWidth;
  }
  if (auto acc = shownAccessory()) {
    Size s = acc->frame().size;
    acc->setFrame(Rect::make(right - kTextMargin - s.width, std::round((b.height() - s.height) / 2), s.width,
                             s.height));
    // During a confirmation the accessory is hidden but stays attached, and it takes no width from
    // the content. It reappears in the layout that hideDeleteConfirmation() asks for.
    acc->setHidden(deleteButton_ != nullptr);
    if (!deleteButton_) right -= s.width + kTextMargin + 10;
  }
  contentView_->setFrame(Rect::make(left, 0, std::max(0.0, right - left), b.height()));
  // The line's thickness is not stored anywhere else, so it is read back from the current frame.
  if (separator_) placeSeparator(separator_->frame().height());

  Rect c = contentView_->bounds();
  double x = kTextMargin;
  if (imageView_ && imageView_->image()) {
    Size s = imageView_->image()->size();
    imageView_->setFrame(Rect::make(kTextMargin, std::round((c.height() - s.height) / 2), s.width, s.height));
    // Text starts one margin after the image: at 15 + 29 + 15 = 59 for an image 29 points wide. An
    // image view without an image takes no room.
    x = kTextMargin + s.width + kTextMargin;
  } else if (imageView_) {
    imageView_->setFrame({});
  }
  double width = std::max(0.0, c.width() - x - kTextMargin);
  switch (style_) {
    case TableViewCellStyle::defaultStyle:
      if (textLabel_) textLabel_->setFrame(Rect::make(x, 0, width, c.height()));
      break;
    case TableViewCellStyle::value1: {
      double dw = 0;
      if (detailTextLabel_) {
        // The detail text is served first and may take the full width; the title gets the rest,
        // less a gap of 10. With 290 points and a detail text 80.2 wide, the detail label gets 81
        // and the title at most 199. Rounding up keeps a fractional width from cutting off the
        // text.
        dw = std::min(width, std::ceil(detailTextLabel_->sizeThatFits({}).width));
        detailTextLabel_->setFrame(Rect::make(c.width() - kTextMargin - dw, 0, dw, c.height()));
      }
      if (textLabel_) {
        double tw = std::min(std::ceil(textLabel_->sizeThatFits({}).width), width - dw - (dw > 0 ? 10 : 0));
        textLabel_->setFrame(Rect::make(x, 0, std::max(0.0, tw), c.height()));
      }
      break;
    }
    case TableViewCellStyle::value2:
      // A fixed column of 67 points for the title, then a gap of 6, so the detail texts of rows
      // with the same image width line up.
      if (textLabel_) textLabel_->setFrame(Rect::make(x, 0, 67, c.height()));
      if (detailTextLabel_)
        detailTextLabel_->setFrame(Rect::make(x + 73, 0, std::max(0.0, width - 73), c.height()));
      break;
    case TableViewCellStyle::subtitle: {
      double th = textLabel_ ? textLabel_->sizeThatFits({}).height : 0;
      // An empty detail text counts as no height, which leaves the title centred by itself. With
      // heights of 22 and 15 in a 44-point row, y is round(3.5) = 4 and the detail label starts at
      // 26.
      double dh = detailTextLabel_ && !detailTextLabel_->text().empty() ? detailTextLabel_->sizeThatFits({}).height
                                                                          : 0;
      double y = std::round((c.height() - th - dh) / 2);
      if (textLabel_) textLabel_->setFrame(Rect::make(x, y, width, th));
      if (detailTextLabel_) detailTextLabel_->setFrame(Rect::make(x, y + th, width, dh));
      break;
    }
  }
}

void TableViewCell::describeAttributes(std::vector<std::string>& out) const {
  View::describeAttributes(out);
  if (!reuseIdentifier_.empty()) out.push_back("reuse=\"" + reuseIdentifier_ + "\"");
  if (selected_) out.push_back("selected");
  if (highlighted_) out.push_back("highlighted");
  if (editing_) out.push_back("editing");
  // Reports the type set for normal display as its enum number, such as accessory=3 for a
  // checkmark, even while editing or when a custom view is shown instead.
  if (accessoryType_ != TableViewCellAccessoryType::none)
    out.push_back("accessory=" + std::to_string(int(accessoryType_)));
}

}  // namespace platform::ui
