// The row of an account-service user: the user's title beside their avatar.
// Setting the user asks the image loader for the avatar transcoded by the
// server at 64 x 64 (never the full picture), with the user object itself
// as the answer's context; an answer for any other object (the cell was
// reused meanwhile) is dropped, and the image view keeps what it showed
// until the right answer comes. Without a picture the packaged
// "DefaultUser.png" shows. On request the avatar's left corners are rounded
// to follow a grouped section's corners; the right ones stay square.
//
// Threads: main, except imageLoaded (any thread; it touches no view).
#pragma once

#include <atomic>
#include <mutex>

#include "ui/kit/JXStyledTableViewCell.h"
#include "ui/objectviews/JXImageLoader.h"

class JXCUserObject;

inline constexpr const char* kJXUserTableViewCellIdentifier = "UserTableViewCell";

class JXUserTableViewCell : public JXStyledTableViewCell, public JXImageLoaderDelegate {
 public:
  static constexpr std::int32_t kAvatarSize = 64;

  static Ref<JXUserTableViewCell> reusableCellForTableView(platform::ui::TableView& table);
  ~JXUserTableViewCell() override;

  Ref<JXCUserObject> user() const;
  void setUser(const Ref<JXCUserObject>& user);
  bool roundTopCorner() const { return roundTop_; }
  // A change rounds the shown avatar again: a reused cell keeps the avatar
  // it showed until its new one comes, with the corners of its new row.
  void setRoundTopCorner(bool on);
  bool roundBottomCorner() const { return roundBottom_; }
  void setRoundBottomCorner(bool on);

  void imageLoaded(const Ref<platform::ui::Image>& image, const Ref<platform::Object>& context) override;
  // Null: the packaged default picture.
  void setThumbImage(const Ref<platform::ui::Image>& image);
  // Rounds the left corners with a radius of 12 pixels in a premultiplied
  // ARGB bitmap of the image's size in whole points; without a flag the
  // image itself comes back.
  static Ref<platform::ui::Image> roundCornersOfImage(const Ref<platform::ui::Image>& image, bool roundTop,
                                                      bool roundBottom);
  static Ref<platform::ui::Image> defaultUserImage();

 protected:
  template <class T>
  static Ref<T> reusableCell(platform::ui::TableView& table, const char* identifier) {
    auto cell = std::dynamic_pointer_cast<T>(table.dequeueReusableCellWithIdentifier(identifier));
    if (!cell) {
      cell = platform::ui::TableViewCell::withStyle<T>(platform::ui::TableViewCellStyle::defaultStyle, identifier);
      cell->setSelectionStyle(platform::ui::TableViewCellSelectionStyle::none);
    }
    return cell;
  }

 private:
  mutable std::mutex mutex_;  // user_, read by imageLoaded
  void roundShownAvatar();
  Ref<JXCUserObject> user_;
  std::atomic<bool> roundTop_{false}, roundBottom_{false};
  Ref<platform::ui::Image> shownAvatar_;  // as it came, before rounding; main thread
};
