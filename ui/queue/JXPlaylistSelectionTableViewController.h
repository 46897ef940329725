// "Add to Playlist...": a modal list of playlists that can take one media
// object (an item or a directory), and a plus button that names a new
// playlist made from it. The add or the creation goes through the shared
// play-queue manager, which shows its overlay and reports failures itself;
// the completion hears only successes (created false for an add, true for
// a new playlist), after which the playlist's server refreshes its lists.
// The picker never closes itself after a success: the presenter does, in
// the completion; "Cancel" closes it. The offered list is fixed for the
// screen's life. Main thread only.
#pragma once

#include <functional>
#include <vector>

#include "platform/ui/controller/TableViewController.h"

class JXCBaseObject;
class JXCPlaylist;

class JXPlaylistSelectionTableViewController : public platform::ui::TableViewController {
 public:
  using Completion = std::function<void(const Ref<JXCPlaylist>& playlist, bool created)>;
  static constexpr const char* kPlaylistCellIdentifier = "PlaylistCellIdentifier";
  static constexpr const char* kNoPlaylistsIdentifier = "NoPlaylistsIdenfifier";

  static Ref<JXPlaylistSelectionTableViewController> withPlaylists(std::vector<Ref<JXCPlaylist>> playlists,
                                                                   const Ref<JXCBaseObject>& object,
                                                                   Completion completion);
  JXPlaylistSelectionTableViewController();
  ~JXPlaylistSelectionTableViewController() override;

  const std::vector<Ref<JXCPlaylist>>& playlists() const { return playlists_; }
  Ref<JXCBaseObject> object() const { return object_.lock(); }

  void viewDidLoad() override;
  // The plus button: the name prompt of a new playlist.
  void createNewPlaylist();
  // Adds the object to the playlist; without one, asks for a new name.
  void addObjectToPlaylist(const Ref<JXCPlaylist>& playlist);
  // Sends the new playlist's name as typed.
  void createPlaylistNamed(const std::string& name);
  void dismissSelf();

  long numberOfSectionsInTableView(platform::ui::TableView&) override { return 1; }
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<double> heightForRowAtIndexPath(platform::ui::TableView& table,
                                                const platform::ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

 private:
  void finished(const Ref<JXCPlaylist>& playlist, bool created);

  std::vector<Ref<JXCPlaylist>> playlists_;
  WeakRef<JXCBaseObject> object_;
  Completion completion_;
};
