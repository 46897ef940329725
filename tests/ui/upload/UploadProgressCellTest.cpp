// The camera-upload progress row: its views and their look, and the layout
// numbers with the spinner stopped and running.
#include <gtest/gtest.h>

#include "platform/ui/table/TableView.h"
#include "tests/ui/upload/UploadTestSupport.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/upload/JXUploadPhotoTableViewCell.h"

using namespace platform::ui;

namespace {

// Checks the look and the layout numbers of the upload progress row without presenting it on a
// screen. A helper takes a cell from a bare table, gives it a frame and fixed texts and lays it
// out once. The tests then change the spinner or the thumbnail, and must lay the cell out again
// before they read frames.
class UploadProgressCellTest : public zelk::test::UITest {
 protected:
  Ref<JXUploadPhotoTableViewCell> cell(double width) {
    auto table = View::make<TableView>(Rect::make(0, 0, width, 400));
    auto c = JXStyledTableViewCell::reusableCellForTableView<JXUploadPhotoTableViewCell>(*table);
    c->setFrame(Rect::make(0, 0, width, JXUploadPhotoTableViewCell::height()));
    c->titleLabel()->setText("Uploading...");
    c->subtitleLabel()->setText("12 photos remaining");
    c->layoutIfNeeded();
    return c;
  }
};

TEST_F(UploadProgressCellTest, ItsViewsAndTheirLook) {
  EXPECT_EQ(JXUploadPhotoTableViewCell::height(), 54);
  auto c = cell(320);
  EXPECT_TRUE(c->photoView()->clipsToBounds());
  EXPECT_EQ(c->photoView()->contentMode(), ContentMode::scaleAspectFill);
  EXPECT_EQ(c->photoView()->backgroundColor(), Color::darkGray());
  EXPECT_EQ(c->photoView()->layer().borderWidth(), 1);
  EXPECT_EQ(c->photoView()->layer().borderColor(), UIColor::zelkVeryDarkColor());
  EXPECT_EQ(c->activityIndicator()->style(), ActivityIndicatorStyle::white);
  EXPECT_FALSE(c->activityIndicator()->isAnimating());
  EXPECT_EQ(c->titleLabel()->font(), c->textLabel().font());
  EXPECT_EQ(c->titleLabel()->textColor(), c->textLabel().textColor());
  EXPECT_EQ(c->subtitleLabel()->font(), Font::italicSystemFont(12));
  // The 2.0f keeps this a float division; 2 / 3 in integers would give 0.
  EXPECT_EQ(c->subtitleLabel()->textColor(), Color::white(2.0f / 3));
  for (View* v : {static_cast<View*>(c->photoView().get()), static_cast<View*>(c->titleLabel().get()),
                  static_cast<View*>(c->subtitleLabel().get()), static_cast<View*>(c->activityIndicator().get())})
    EXPECT_EQ(v->superview(), c->contentView().get());
}

TEST_F(UploadProgressCellTest, LayoutWithTheSpinnerStoppedAndRunning) {
  struct Case {
    const char* name;
    double width;
    bool spinning;
  } cases[] = {{"phone, stopped", 320, false}, {"phone, spinning", 320, true}, {"tablet, spinning", 540, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = cell(k.width);
    // The helper laid the cell out with the spinner stopped, so the new state reaches the frames
    // only through the layout that follows.
    c->animateIndicator(k.spinning);
    c->layoutIfNeeded();
    const Rect content = c->contentView()->bounds();
    const double h = c->bounds().height();
    // The thumbnail is 40 points square, 15 from the right edge and centred in height: in a
    // content view of 320 by 54 it sits at x 265, y 7.
    EXPECT_EQ(c->photoView()->frame(), Rect::make(content.width() - 40 - 15, content.height() / 2 - 20, 40, 40));
    const double indicator = c->activityIndicator()->frame().width();
    // While it runs, the spinner pushes the texts right by its width and a second margin: one 20
    // wide would put them at 50 instead of 15.
    const double left = k.spinning ? 15 + indicator + 15 : 15;
    // Stopped at width 320, the texts may take 320 - 40 - 30 = 250 points; running, the left
    // offset comes off as well.
    const double maxWidth = k.width - 40 - 2 * 15 - (k.spinning ? left : 0);
    if (k.spinning) {
      EXPECT_EQ(c->activityIndicator()->frame(), Rect::make(15, 0, indicator, h));
    }
    const Rect title = c->titleLabel()->frame(), subtitle = c->subtitleLabel()->frame();
    EXPECT_EQ(title.minX(), left);
    EXPECT_EQ(subtitle.minX(), left);
    // The two lines keep 4 points between them around the middle: at height 54 the title ends at
    // 25 and the subtitle starts at 29.
    EXPECT_EQ(title.maxY(), h / 2 - 2);
    EXPECT_EQ(subtitle.minY(), h / 2 + 2);
    EXPECT_LE(title.width(), maxWidth);
    EXPECT_LE(subtitle.width(), maxWidth);
    // Fixed metrics: 0.5 of the size a character, lines of round(1.2 x size).
    EXPECT_EQ(title.height(), 20);
    EXPECT_EQ(subtitle.height(), 14);
    // "12 photos remaining" has 19 characters of 6 points each at size 12, so 114 unless the limit
    // is smaller.
    EXPECT_EQ(subtitle.width(), std::min(maxWidth, 19 * 6.0));
  }
}

TEST_F(UploadProgressCellTest, TheThumbnailKeepsItsSquare) {
  auto c = cell(320);
  // A 4:1 image: filling the 40-point square scales it to 160 by 40, so without clipping it would
  // spill over the sides.
  auto wide = zelk::test::solidImage(120, 30, Color::rgb(1, 0.5f, 0));
  c->photoView()->setImage(wide);
  c->layoutIfNeeded();
  EXPECT_EQ(c->photoView()->frame().size, (Size{40, 40}));
  EXPECT_TRUE(c->photoView()->clipsToBounds());
}

}  // namespace
