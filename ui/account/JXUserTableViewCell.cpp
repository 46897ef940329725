/*
 * Fills a row with a user's title and shows their avatar with the corners the row asks for.
 * setUser stores the user, then starts the load; imageLoaded compares the answer's context with
 * that user and passes the image to the main queue, where setThumbImage keeps it unrounded and
 * roundShownAvatar puts the rounded result in the image view. The mutex guards only the user
 * pointer.
 */
#include "ui/account/JXUserTableViewCell.h"

#include <cmath>
#include <mutex>
#include <numbers>

#include "core/JXCDispatch.h"
#include "model/JXCUserObject.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/gfx/Path.h"

using namespace platform::ui;

namespace {

constexpr const char* kDefaultUserImageName = "DefaultUser.png";

// A grey head and shoulders on a lighter ground, drawn once: 64 pixels a
// side at scale 2, as the avatars come.
Ref<Image> drawDefaultUser() {
  const double s = JXUserTableViewCell::kAvatarSize / 2.0;
  auto context = GraphicsContext::imageContext({s, s}, true, 2);
  if (!context) return nullptr;
  context->setFillColor(Color::white(0.75f));
  context->fillRect(Rect::make(0, 0, s, s));
  context->setFillColor(Color::white(0.45f));
  context->fillPath(Path::ellipse(Rect::make(s * 0.32, s * 0.14, s * 0.36, s * 0.38)));
  // The shoulders reach from 17.92 to 38.4 points down a 32-point canvas, so the bottom edge cuts
  // the ellipse off.
  context->fillPath(Path::ellipse(Rect::make(s * 0.12, s * 0.56, s * 0.76, s * 0.64)));
  return context->makeImage();
}

}  // namespace

Ref<JXUserTableViewCell> JXUserTableViewCell::reusableCellForTableView(TableView& table) {
  return reusableCell<JXUserTableViewCell>(table, kJXUserTableViewCellIdentifier);
}

JXUserTableViewCell::~JXUserTableViewCell() = default;

Ref<JXCUserObject> JXUserTableViewCell::user() const {
  std::lock_guard lock(mutex_);
  return user_;
}

void JXUserTableViewCell::setUser(const Ref<JXCUserObject>& user) {
  {
    // The lock ends before the loader is called: should an answer come within that call,
    // imageLoaded would lock this non-recursive mutex again.
    std::lock_guard lock(mutex_);
    user_ = user;
  }
  textLabel().setText(user ? user->title().value_or("") : "");
  if (!user) return;
  JXImageLoader::loadImageTranscodedFromURL(user->thumbURL(), user->server(),
                                            std::static_pointer_cast<JXImageLoaderDelegate>(
                                                selfRef<JXUserTableViewCell>()),
                                            kAvatarSize, kAvatarSize, user);
}

void JXUserTableViewCell::imageLoaded(const Ref<Image>& image, const Ref<platform::Object>& context) {
  {
    std::lock_guard lock(mutex_);
    if (!context || context.get() != static_cast<const platform::Object*>(user_.get())) return;
  }
  // Weak references keep the queued block from prolonging the life of the cell or the user; if
  // either is gone by then, the image is dropped.
  WeakRef<JXUserTableViewCell> weak = weakSelf<JXUserTableViewCell>();
  WeakRef<platform::Object> asked = context;
  runOnMainQueueAsync([weak, asked, image] {
    auto self = weak.lock();
    auto user = asked.lock();
    // Checked again: the cell may have been given another user since.
    if (!self || !user || user.get() != static_cast<const platform::Object*>(self->user().get())) return;
    self->setThumbImage(image);
    self->setNeedsDisplay();
    self->setNeedsLayout();
  });
}

void JXUserTableViewCell::setThumbImage(const Ref<Image>& image) {
  // Kept unrounded because a corner once cut away could not be brought back when a flag is
  // switched off.
  shownAvatar_ = image ? image : defaultUserImage();
  roundShownAvatar();
}

void JXUserTableViewCell::setRoundTopCorner(bool on) {
  if (roundTop_.exchange(on) != on) roundShownAvatar();
}

void JXUserTableViewCell::setRoundBottomCorner(bool on) {
  if (roundBottom_.exchange(on) != on) roundShownAvatar();
}

void JXUserTableViewCell::roundShownAvatar() {
  // Before the first setThumbImage there is nothing to round; the flags wait and apply once a
  // picture arrives.
  if (shownAvatar_) imageView().setImage(roundCornersOfImage(shownAvatar_, roundTop_, roundBottom_));
}

Ref<Image> JXUserTableViewCell::defaultUserImage() {
  static std::once_flag registered;
  std::call_once(registered, [] { Image::registerNamed(kDefaultUserImageName, drawDefaultUser); });
  return Image::named(kDefaultUserImageName);
}

Ref<Image> JXUserTableViewCell::roundCornersOfImage(const Ref<Image>& image, bool roundTop, bool roundBottom) {
  if (!image || (!roundTop && !roundBottom)) return image;
  const int w = static_cast<int>(image->size().width);
  const int h = static_cast<int>(image->size().height);
  auto context = GraphicsContext::bitmapContext(w, h);
  if (!context) return image;
  // In units of 4 pixels, y up: the right corners square, the left ones of
  // radius 3 units (12 pixels) where asked.
  const double W = w / 4.0, H = h / 4.0, r = 3, pi = std::numbers::pi;
  Path path;
  // The path runs counterclockwise from the middle of the right edge. A 64 by 64 image gives W = H
  // = 16, so the top arc goes from (3, 16) to (0, 13) and the bottom one from (0, 3) to (3, 0).
  path.moveTo({W, H / 2});
  path.lineTo({W, H});
  if (roundTop) {
    path.lineTo({r, H});
    path.addArc({r, H - r}, r, pi / 2, pi);
  } else {
    path.lineTo({0, H});
  }
  if (roundBottom) {
    path.lineTo({0, r});
    path.addArc({r, r}, r, pi, 3 * pi / 2);
  } else {
    path.lineTo({0, 0});
  }
  path.lineTo({W, 0});
  path.close();
  context->scaleBy(4, 4);
  context->clipToPath(path);  // the clip stays in pixels when the scale goes
  context->scaleBy(0.25, 0.25);
  context->drawBitmap(*image, Rect::make(0, 0, w, h));
  return context->makeImage();
}
