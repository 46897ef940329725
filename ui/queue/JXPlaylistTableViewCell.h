// A row of the "Add to Playlist..." picker: the playlist's cover mosaic
// flush left over the whole row height, its bold white title beside it.
// Main thread only.
#pragma once

#include "platform/ui/controls/Label.h"
#include "platform/ui/table/TableViewCell.h"
#include "ui/objectviews/JXImageView.h"

class JXCPlaylist;

class JXPlaylistTableViewCell : public platform::ui::TableViewCell {
 public:
  static double height() { return 69.0; }
  void initWithStyle(platform::ui::TableViewCellStyle style, std::string reuseIdentifier) override;
  void layoutSubviews() override;
  // A playlist other than the one held: its title, and its mosaic loaded
  // at the row height (an image for another playlist is dropped).
  void setPlaylist(const Ref<JXCPlaylist>& playlist);

  const Ref<JXCPlaylist>& playlist() const { return playlist_; }
  const Ref<JXImageView>& compositeView() const { return compositeView_; }
  const Ref<platform::ui::Label>& titleLabel() const { return titleLabel_; }

 private:
  Ref<JXCPlaylist> playlist_;
  Ref<JXImageView> compositeView_;
  Ref<platform::ui::Label> titleLabel_;
};
