// The item rows of the play-queue list: cover art at the left with the
// now-playing indicator over it, a bold title, two detail lines and the
// duration at the right edge. The track row (music queues, 69 points, a
// square cover) and the video row (every other queue, 75 points, a poster)
// fill the base from a media item. The list sets nowPlaying first, then the
// item. Main thread only.
#pragma once

#include "platform/ui/controls/Label.h"
#include "platform/ui/table/TableViewCell.h"
#include "ui/objectviews/JXImageView.h"
#include "ui/queue/JXPlayQueueNowPlayingIndicatorView.h"

class JXCMediaObject;

class JXPlayQueueTableViewCell : public platform::ui::TableViewCell {
 public:
  void initWithStyle(platform::ui::TableViewCellStyle style, std::string reuseIdentifier) override;
  void layoutSubviews() override;
  bool nowPlaying() const { return nowPlaying_; }
  void setNowPlaying(bool nowPlaying) { nowPlaying_ = nowPlaying; }
  // Fills every line and shows or hides the indicator by nowPlaying.
  virtual void setMediaObject(const Ref<JXCMediaObject>& item);
  // The base reports "Override in subclass" and answers 0.
  static double height();
  void setSelected(bool selected, bool animated) override;
  void setHighlighted(bool highlighted, bool animated) override;
  void preventSubviewAdjustment();

  const Ref<JXImageView>& coverImage() const { return coverImage_; }
  const Ref<JXPlayQueueNowPlayingIndicatorView>& nowPlayingView() const { return nowPlayingView_; }
  const Ref<platform::ui::Label>& mediaTitle() const { return mediaTitle_; }
  const Ref<platform::ui::Label>& parentTitle() const { return parentTitle_; }
  const Ref<platform::ui::Label>& grandparentTitle() const { return grandparentTitle_; }
  const Ref<platform::ui::Label>& time() const { return time_; }

 protected:
  virtual bool isTrackRow() const { return false; }
  // The cover's load: the URL as context, so art for an older item is dropped.
  void loadCover(const std::optional<std::string>& url, const Ref<JXCMediaObject>& item, int size);
  Ref<JXPlayQueueNowPlayingIndicatorView> nowPlayingView_;

 private:
  bool nowPlaying_ = false;
  Ref<JXImageView> coverImage_;
  Ref<platform::ui::Label> mediaTitle_, parentTitle_, grandparentTitle_, time_;
  Ref<platform::Object> coverContext_;
};

class JXPlayQueueTrackTableViewCell : public JXPlayQueueTableViewCell {
 public:
  void initWithStyle(platform::ui::TableViewCellStyle style, std::string reuseIdentifier) override;
  void layoutSubviews() override;
  void setMediaObject(const Ref<JXCMediaObject>& item) override;
  static double height() { return 69; }

 protected:
  bool isTrackRow() const override { return true; }
};

class JXPlayQueueVideoTableViewCell : public JXPlayQueueTableViewCell {
 public:
  void initWithStyle(platform::ui::TableViewCellStyle style, std::string reuseIdentifier) override;
  void layoutSubviews() override;
  void setMediaObject(const Ref<JXCMediaObject>& item) override;
  static double height() { return 75; }
};
