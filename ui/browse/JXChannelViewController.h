// JXChannelViewController: the catalog of the channels installed on the
// user's media servers. It always shows the content manager's merged
// channel list as icons, rebuilt on each appearance and whenever that list
// changes. Its add button opens the current server's channel directory;
// holding a channel offers its removal when the server's channel directory
// manages it, and otherwise says why it can't be removed.
//
// Threads: main, except channelsDidUpdate (the posting thread; it moves the
// new container and the reload to the main queue).
#pragma once

#include "ui/browse/JXCatalogViewController.h"

class JXStoreActionSheet;

class JXChannelViewController : public JXCatalogViewController {
 public:
  // A nil container is replaced by channelContainer().
  static Ref<JXChannelViewController> withContainer(const Ref<JXCContainer>& container);
  // A new "Channels" list of the merged channels under the channels root.
  static Ref<JXCContainer> channelContainer();
  // The media server's own import channels, which can't be removed.
  static bool isBuiltInChannel(const std::optional<std::string>& identifier);

  void setViewStyleForContainer(const Ref<JXCContainer>& container) override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  std::vector<Ref<JXButtonAction>> buttonActionsForView() override;
  void objectViewHeld(JXObjectView& view) override;

  void channelsDidUpdate();
  void addChannels();
  // The removal menu was dismissed: index 0 ("Remove") removes the channel.
  void actionSheetDidDismiss(JXStoreActionSheet& sheet, long buttonIndex);

 private:
  void showChannelContainer(const Ref<JXCContainer>& container);
  platform::ObserverToken channelsObserver_;
};
