// Screen damage: which areas a frame of the live window must draw again
// after changes to the layer tree, and none when nothing changed.
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/controls/Label.h"
#include "platform/ui/layer/Layer.h"
#include "platform/ui/layer/LayerDamage.h"
#include "platform/ui/render/ScreenDamage.h"
#include "tests/support/UITestSupport.h"

using namespace platform::ui;

namespace {

// Builds small layer trees, changes something and checks the areas that the next collection
// returns. Collecting also clears the marks, so a test has to collect once after it has built its
// layers and before the change it studies. The helpers turn a list of areas into statements about
// what is redrawn, what is left alone and how much is drawn in all. The last test hands rectangles
// straight to the merging step, without layers.
const Rect kScreen = Rect::make(0, 0, 320, 568);

// A single area has to hold the whole rectangle. Two areas that cover it only together do not
// count, so this is stricter than testing their union.
bool covers(const std::vector<Rect>& areas, const Rect& r) {
  for (const Rect& a : areas)
    if (a.minX() <= r.minX() && a.minY() <= r.minY() && a.maxX() >= r.maxX() && a.maxY() >= r.maxY()) return true;
  return false;
}

// Used for the opposite claim: a point that no area may contain shows that its surroundings were
// left alone.
bool touches(const std::vector<Rect>& areas, Point p) {
  for (const Rect& a : areas)
    if (a.contains(p)) return true;
  return false;
}

// Overlapping parts are counted more than once, so the sum is never below the area really covered
// and suits upper limits.
double total(const std::vector<Rect>& areas) {
  double sum = 0;
  for (const Rect& a : areas) sum += a.width() * a.height();
  return sum;
}

class ScreenDamageTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    // Tests that loop over cases call fresh() again for each one, so no case sees a box changed by
    // the one before.
    fresh();
  }
  // A screen of one box, its first frame taken.
  void fresh() {
    root_ = Layer::make();
    root_->setFrame(kScreen);
    root_->setBackgroundColor(Color::whiteColor());
    box_ = Layer::make();
    box_->setFrame(Rect::make(100, 200, 40, 30));
    box_->setBackgroundColor(Color::rgb(1, 0, 0));
    root_->addSublayer(box_);
    // The first frame draws everything; from then on only changes count.
    auto first = collect();
    EXPECT_TRUE(covers(first, kScreen));
    EXPECT_TRUE(collect().empty()) << "nothing changed since";
  }
  std::vector<Rect> collect() { return ScreenDamage::collect({root_.get()}, {0, 0}, kScreen); }

  Ref<Layer> root_, box_;
};

TEST_F(ScreenDamageTest, NothingChangedIsNoDamage) {
  // The same values set again change nothing.
  box_->setFrame(Rect::make(100, 200, 40, 30));
  box_->setBackgroundColor(Color::rgb(1, 0, 0));
  box_->setOpacity(1);
  box_->setHidden(false);
  root_->setBackgroundColor(Color::whiteColor());
  EXPECT_TRUE(collect().empty());
}

TEST_F(ScreenDamageTest, EachChangeDamagesWhereTheLayerWasAndIs) {
  const Rect was = Rect::make(100, 200, 40, 30);
  // Position is the layer's centre, so a 40 by 30 box moved to (250, 450) starts at (230, 435),
  // and widening to 80 grows the box equally to both sides of x = 120. The default shadow reaches
  // 6 points to the sides, 9 above and 3 below, which gives (94, 191, 52, 42).
  struct Case {
    const char* what;
    std::function<void(Layer&)> change;
    Rect now;  // empty: it shows nowhere now
  };
  const Case cases[] = {
      {"a new colour", [](Layer& l) { l.setBackgroundColor(Color::rgb(0, 0, 1)); }, was},
      {"moved", [](Layer& l) { l.setPosition({250, 450}); }, Rect::make(230, 435, 40, 30)},
      {"grown", [](Layer& l) { l.setBounds(Rect::make(0, 0, 80, 30)); }, Rect::make(80, 200, 80, 30)},
      {"hidden", [](Layer& l) { l.setHidden(true); }, Rect{}},
      {"transparent", [](Layer& l) { l.setOpacity(0); }, Rect{}},
      {"half transparent", [](Layer& l) { l.setOpacity(0.5f); }, was},
      {"removed", [](Layer& l) { l.removeFromSuperlayer(); }, Rect{}},
      {"a border", [](Layer& l) { l.setBorderWidth(2); }, was},
      {"a shadow", [](Layer& l) { l.setShadowOpacity(0.5f); }, Rect::make(94, 191, 52, 42)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    c.change(*box_);
    auto damage = collect();
    EXPECT_TRUE(covers(damage, was));
    if (!c.now.isEmpty()) {
      EXPECT_TRUE(covers(damage, c.now));
    }
    // Only near the layer: the screen's far corner is not drawn again.
    EXPECT_FALSE(touches(damage, {5, 5}));
    // A fifth of the screen is 36352 square points: ample for a small box and its margins, but far
    // too little for a full redraw.
    EXPECT_LT(total(damage), 0.2 * kScreen.width() * kScreen.height());
    EXPECT_TRUE(collect().empty()) << "the marks were taken";
  }
}

TEST_F(ScreenDamageTest, AMovedParentDamagesItsSublayersOldAndNewPlaces) {
  auto holder = Layer::make();  // draws nothing of its own size that matters
  holder->setFrame(Rect::make(0, 300, 10, 10));
  auto child = Layer::make();
  child->setFrame(Rect::make(20, 20, 30, 30));  // past the holder's bounds
  child->setBackgroundColor(Color::black());
  holder->addSublayer(child);
  root_->addSublayer(holder);
  // Takes the damage of adding the holder, so that the next collection shows the move alone.
  collect();
  holder->setPosition({105, 405});  // moves the child by (100, 100)
  auto damage = collect();
  // The child's place adds up through its parent: (0 + 20, 300 + 20) before the move and 100
  // further both ways after it.
  EXPECT_TRUE(covers(damage, Rect::make(20, 320, 30, 30)));
  EXPECT_TRUE(covers(damage, Rect::make(120, 420, 30, 30)));
  EXPECT_FALSE(touches(damage, {100, 210})) << "the box that did not move";
}

TEST_F(ScreenDamageTest, ALayerClippedAwayDamagesOnlyWhatShowed) {
  // A scrolling strip: the holder masks to its bounds; its content moves up.
  auto strip = Layer::make();
  strip->setFrame(Rect::make(0, 100, 320, 100));
  strip->setMasksToBounds(true);
  auto row = Layer::make();
  row->setFrame(Rect::make(0, 60, 320, 40));  // at the strip's lower edge
  row->setBackgroundColor(Color::black());
  strip->addSublayer(row);
  root_->addSublayer(strip);
  collect();
  // On screen the row spans 160 to 200. The margin adds two points above it, but the strip ends at
  // 200 and cuts off the two below, which leaves 158 to 200.
  EXPECT_EQ(ScreenDamage::shownExtent(*row), Rect::make(0, 158, 320, 42)) << "inside the strip, with the margin";
  // With the bounds' origin at 200 the row lies at 100 + 60 - 200 = -40, fully above the strip's
  // top edge at 100.
  strip->setBounds(Rect::make(0, 200, 320, 100));  // scrolled: the row is above the strip now
  auto damage = collect();
  EXPECT_TRUE(covers(damage, Rect::make(0, 160, 320, 40)));
  // The row's unclipped new place must not leak out: damage stays within the strip's 100 to 200
  // plus the margin, with a little slack for rounding.
  for (const Rect& r : damage) {
    EXPECT_GE(r.minY(), 100 - 2 - 1e-9);
    EXPECT_LE(r.maxY(), 200 + 2 + 1e-9);
  }
  EXPECT_TRUE(ScreenDamage::shownExtent(*row).isEmpty());
}

TEST_F(ScreenDamageTest, ASublayerAddedOrDroppedDamagesItsArea) {
  auto dot = Layer::make();
  dot->setFrame(Rect::make(10, 500, 20, 20));
  dot->setBackgroundColor(Color::black());
  root_->addSublayer(dot);
  auto added = collect();
  EXPECT_TRUE(covers(added, Rect::make(10, 500, 20, 20)));
  EXPECT_FALSE(touches(added, {120, 215})) << "not the box beside it";
  // Taken out with a sublayer of its own: both places were shown.
  auto inner = Layer::make();
  inner->setFrame(Rect::make(50, 10, 10, 10));  // past the dot
  inner->setBackgroundColor(Color::black());
  dot->addSublayer(inner);
  collect();
  dot->removeFromSuperlayer();
  // The removed dot can no longer be reached from root_, so the places it and its sublayer showed
  // have to be on record already.
  EXPECT_TRUE(layerDamage::pending());
  auto dropped = collect();
  EXPECT_TRUE(covers(dropped, Rect::make(10, 500, 20, 20)));
  // The inner layer lay at (10 + 50, 500 + 10), outside the dot, so the dot's own rectangle would
  // not have covered it.
  EXPECT_TRUE(covers(dropped, Rect::make(60, 510, 10, 10)));
}

TEST_F(ScreenDamageTest, AViewLookChangeDamagesTheView) {
  auto label = View::make<Label>(Rect::make(10, 40, 200, 21));
  root_->addSublayer(label->layerRef());
  label->setText("Before");
  collect();
  label->setText("Before");
  EXPECT_TRUE(collect().empty()) << "the same text";
  label->setText("After");
  auto damage = collect();
  EXPECT_TRUE(covers(damage, Rect::make(10, 40, 200, 21)));
  // The label takes 200 * 21 = 4200 square points; the limit of 12000 leaves room for margins but
  // not for the whole screen.
  EXPECT_LT(total(damage), 300 * 40);
}

TEST_F(ScreenDamageTest, MergedAreasCoverTheirPartsInFewRectangles) {
  struct Case {
    const char* what;
    std::vector<Rect> areas;
    // The limit passed to merged(), while the next field is the exact number of areas it should
    // return.
    size_t most;
    size_t expected;
  };
  // Areas need not overlap to be joined: the neighbours are one point apart and become one. In
  // "too many" the five distant dots exceed the limit of 2, so they are joined in spite of the
  // empty space between them.
  const Case cases[] = {
      {"none", {}, 12, 0},
      {"overlapping join", {Rect::make(0, 0, 10, 10), Rect::make(5, 5, 10, 10)}, 12, 1},
      {"far apart stay apart", {Rect::make(0, 0, 10, 10), Rect::make(200, 400, 10, 10)}, 12, 2},
      {"a row of neighbours", {Rect::make(0, 0, 10, 10), Rect::make(11, 0, 10, 10), Rect::make(22, 0, 10, 10)}, 12, 1},
      {"too many", {Rect::make(0, 0, 1, 1), Rect::make(100, 0, 1, 1), Rect::make(200, 0, 1, 1),
                    Rect::make(0, 300, 1, 1), Rect::make(100, 300, 1, 1)}, 2, 2},
      {"empty ones dropped", {Rect::make(0, 0, 0, 10), Rect{}}, 12, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = ScreenDamage::merged(c.areas, c.most);
    EXPECT_EQ(out.size(), c.expected);
    for (const Rect& a : c.areas)
      if (a.width() > 0 && a.height() > 0) {
        EXPECT_TRUE(covers(out, a));
      }
  }
}

}  // namespace
