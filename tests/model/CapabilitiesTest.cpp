// What the screens may offer for an item (rating, watched state, sharing,
// deletion, sync) and the media-flag images of items and their versions.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/JXCContainer.h"
#include "core/JXCNetworkEndpoints.h"
#include "model/JXCBaseObject.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCOnlineServers.h"
#include "model/JXCRootObject.h"
#include "servers/JXCServer.h"
#include "tests/support/ModelTestSupport.h"

using zelk::test::TestServer;
using zelk::test::XMLSnippet;

namespace {

// The defaults describe an owned server that allows syncing and nothing more, so a test names just
// what differs. Designated initialisers must follow the declaration order, so moving a field can
// break the tests that name several.
struct Traits {
  bool owned = true;
  bool roaming = false;
  bool multiUser = false;
  bool sharing = false;
  bool deletion = false;
  JXCSyncSupportResult sync = JXCSyncSupportResult::supported;
};

// Answers the capability questions from fixed traits, so the model code meets a server whose
// answers the test chose. Its base address differs from this device's own, which makes a detour
// through the device visible in the flag URLs.
class CapabilityServer : public TestServer {
 public:
  explicit CapabilityServer(Traits traits)
      : TestServer(std::string("cap-server"), std::string("http://10.0.0.2:32400")), traits_(traits) {}
  bool owned() const override { return traits_.owned; }
  bool roaming() const override { return traits_.roaming; }
  bool supportsMultiUser() const override { return traits_.multiUser; }
  bool supportsSharing() const override { return traits_.sharing; }
  bool supportsDeletion() const override { return traits_.deletion; }
  JXCSyncSupportResult supportsSync() const override { return traits_.sync; }

 private:
  Traits traits_;
};

constexpr std::string_view kLibrary = JXCLibraryPluginIdentifier;

Ref<JXCBaseObject> item(bool media, std::string_view identifier, JXCObjectType type, Ref<JXCServer> server) {
  // The media arm is converted by hand because the two arms of ?: need a common type.
  Ref<JXCBaseObject> object = media ? Ref<JXCBaseObject>(makeRef<JXCMediaObject>()) : makeRef<JXCBaseObject>();
  object->setIdentifier(std::string(identifier));
  object->setType(type);
  // This key lies outside /sync/; a test that wants a cloud copy has to replace it.
  object->setKey(std::string("/library/metadata/7"));
  object->setServer(std::move(server));
  return object;
}

}  // namespace

TEST(CapabilitiesTest, WhatTheScreensMayOffer) {
  const Traits owned{};
  const Traits ownedDeleting{.deletion = true};
  // These three are someone else's roaming server, plain or with one trait added. Sharing brings
  // sharing and watched state, several users bring rating and watched state, and with neither
  // trait the library movie is offered nothing.
  const Traits foreignRoaming{.owned = false, .roaming = true};
  const Traits foreignRoamingSharing{.owned = false, .roaming = true, .sharing = true};
  const Traits foreignRoamingMultiUser{.owned = false, .roaming = true, .multiUser = true};
  struct Case {
    const char* name;
    Traits server;
    bool media;
    std::string_view identifier;
    JXCObjectType type;
    std::optional<std::string> shareableURL;
    // The four flags in each row follow this order. Rating is off for the season but on for album
    // and artist, and watched state is the other way round. Deletion takes more than a deleting
    // server: the library directory and the plug-in item on such a server still get none.
    bool sharing, rating, viewState, deletion;
  } cases[] = {
      {"library movie, owned server that deletes", ownedDeleting, true, kLibrary, JXCObjectType::movie, std::nullopt,
       false, true, true, true},
      {"library movie, owned server", owned, true, kLibrary, JXCObjectType::movie, std::nullopt, false, true, true,
       false},
      {"library season", owned, false, kLibrary, JXCObjectType::season, std::nullopt, false, false, true, false},
      {"library album", owned, false, kLibrary, JXCObjectType::album, std::nullopt, false, true, false, false},
      {"library artist", owned, false, kLibrary, JXCObjectType::artist, std::nullopt, false, true, false, false},
      {"library directory on a deleting server", ownedDeleting, false, kLibrary, JXCObjectType::directory,
       std::nullopt, false, true, true, false},
      {"someone else's roaming single-user server", foreignRoaming, true, kLibrary, JXCObjectType::movie,
       std::nullopt, false, false, false, false},
      {"the same when it shares", foreignRoamingSharing, true, kLibrary, JXCObjectType::movie, std::nullopt, true,
       false, true, false},
      {"the same with several users", foreignRoamingMultiUser, true, kLibrary, JXCObjectType::movie, std::nullopt,
       false, true, true, false},
      {"plug-in item with a shareable URL", ownedDeleting, true, "com.example.plugin", JXCObjectType::clip,
       "https://example.com/v/1", true, false, false, false},
      {"plug-in item on a sharing server", foreignRoamingSharing, true, "com.example.plugin", JXCObjectType::clip,
       std::nullopt, true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = item(c.media, c.identifier, c.type, makeRef<CapabilityServer>(c.server));
    if (c.shareableURL) object->setShareableURL(c.shareableURL);
    // Keeps cloud copies out of this table, since their refusals would hide what the server's
    // traits decide.
    EXPECT_FALSE(object->isCloudSyncObject());
    EXPECT_EQ(object->supportsSharing(), c.sharing);
    EXPECT_EQ(object->supportsRating(), c.rating);
    EXPECT_EQ(object->supportsViewState(), c.viewState);
    EXPECT_EQ(object->supportsDeletion(), c.deletion);
  }
}

// Items of the account service below "/sync/" are cloud-synced copies:
// nothing can be done to them, though the service itself shares.
TEST(CapabilitiesTest, CloudSyncObjectsOfferNothing) {
  Ref<JXCServer> account = JXCOnlineServers::currentAccountService();
  ASSERT_TRUE(account) << "the test main installs the online services";
  // The service itself must share, or the refused sharing below would prove nothing about cloud
  // copies.
  ASSERT_TRUE(account->supportsSharing());
  auto synced = item(true, kLibrary, JXCObjectType::movie, account);
  synced->setKey(std::string("/sync/device/server/library/metadata/7"));
  synced->setShareableURL(std::string("https://example.com/v/1"));
  EXPECT_TRUE(synced->isCloudSyncObject());
  EXPECT_FALSE(synced->supportsSharing());
  EXPECT_FALSE(synced->supportsRating());
  EXPECT_FALSE(synced->supportsViewState());
  EXPECT_FALSE(synced->supportsDeletion());

  auto other = item(true, kLibrary, JXCObjectType::movie, account);
  // Same service, kind and identifier, but the key lies outside /sync/, and sharing is allowed
  // again, here without any shareable URL.
  other->setKey(std::string("/library/metadata/7"));
  EXPECT_FALSE(other->isCloudSyncObject());
  EXPECT_TRUE(other->supportsSharing());
  // The same path on a media server is no cloud copy.
  auto onMediaServer = item(true, kLibrary, JXCObjectType::movie, makeRef<CapabilityServer>(Traits{}));
  onMediaServer->setKey(std::string("/sync/device/server/library/metadata/7"));
  EXPECT_FALSE(onMediaServer->isCloudSyncObject());
}

TEST(CapabilitiesTest, SyncSupportOfAnItem) {
  using R = JXCSyncSupportResult;
  // The item needs a root or a section: with neither the answer is noRootObject, even when list,
  // server and item agree. The list or the item must also allow syncing; if neither does, the
  // answer is notAllowed with a list and unknownError without one. A server that cannot sync has
  // its own answer passed on.
  struct Case {
    const char* name;
    bool hasContainer;
    bool containerAllowsSync;
    R serverAnswer;
    bool itemAllowsSync;
    bool hasSectionUUID;
    bool hasRoot;
    R result;
  } cases[] = {
      {"no root and no section", true, true, R::supported, true, false, false, R::noRootObject},
      {"a root without a section", true, true, R::supported, false, false, true, R::supported},
      {"the list does not allow it, the item does", true, false, R::supported, true, true, false, R::supported},
      {"neither allows it", true, false, R::supported, false, true, false, R::notAllowed},
      {"the server cannot sync", true, true, R::serverCannotSync, true, true, false, R::serverCannotSync},
      {"without a list the item decides", false, false, R::supported, true, true, false, R::supported},
      {"without a list and not allowed by the item", false, false, R::supported, false, true, false, R::unknownError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<JXCServer> server = makeRef<CapabilityServer>(Traits{.sync = c.serverAnswer});
    auto object = item(true, kLibrary, JXCObjectType::movie, server);
    object->setAllowSync(c.itemAllowsSync);
    if (c.hasSectionUUID) object->setLibrarySectionUUID(std::string("uuid-1"));
    if (c.hasRoot) object->setRoot(makeRef<JXCRootObject>());
    // Declared outside the if because the item holds its container weakly; a list local to that
    // block would be gone before supportsSync asks it.
    Ref<JXCContainer> list;
    if (c.hasContainer) {
      list = makeRef<JXCContainer>(server, std::string("/library/sections/1/all"));
      list->setAllowSync(c.containerAllowsSync);
      object->setContainer(list);
    }
    EXPECT_EQ(object->supportsSync(), c.result);
  }
}

TEST(MediaFlagTest, URLsOfTheItemsFlags) {
  auto local = makeRef<CapabilityServer>(Traits{});
  auto roaming = makeRef<CapabilityServer>(Traits{.owned = false, .roaming = true});
  // A lookup node apart from this device's own address, so the two bases differ.
  struct Restore {
    // The endpoint values outlive this test. They are saved when restore is built and put back by
    // its destructor, which also runs when a failed ASSERT leaves the test early.
    JXCNetworkEndpointValues saved = JXCNetworkEndpoints::current();
    ~Restore() { JXCNetworkEndpoints::set(saved); }
  } restore;
  // The port must be changed before the node is asked for its URL, which the ASSERT below then
  // pins.
  JXCNetworkEndpoints::update([](JXCNetworkEndpointValues& v) { v.lookupNodePort = 32499; });
  Ref<JXCServer> node = JXCOnlineServers::currentLookupNode();
  ASSERT_TRUE(node);
  ASSERT_EQ(node->urlString(), "http://127.0.0.1:32499");
  const std::string flags = "/system/bundle/media/flags/";
  // A flag URL is made of the base, the prefix, the kind, the escaped value and the version in t.
  // The & in A&B becomes %26, so it cannot be read as a separator. For the roaming server the base
  // is this device's address instead of the server's own. A missing value or prefix gives no URL.
  struct Case {
    const char* name;
    Ref<JXCServer> server;
    std::optional<std::string> studio;
    bool prefix;
    std::optional<std::string> url;
  } cases[] = {
      {"the server's own base", local, "A&B", true, "http://10.0.0.2:32400" + flags + "studio/A%26B?t=3"},
      {"a roaming server goes through this device", roaming, "A&B", true,
       "http://127.0.0.1:32400" + flags + "studio/A%26B?t=3"},
      {"the account service's items use the lookup node", JXCOnlineServers::currentAccountService(), "A&B", true,
       node->urlString().value_or("") + flags + "studio/A%26B?t=3"},
      {"no value", local, std::nullopt, true, std::nullopt},
      {"no prefix", local, "A&B", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = item(true, kLibrary, JXCObjectType::movie, c.server);
    object->setStudio(c.studio);
    if (c.prefix) object->setMediaFlagPrefix(flags);
    object->setMediaFlagVersion(3);
    EXPECT_EQ(object->studioFlagURL(), c.url);
  }

  // Prefix and version may come from the list.
  XMLSnippet doc(R"(<MediaContainer mediaTagPrefix="/flags/" mediaTagVersion="12"/>)");
  auto list = makeRef<JXCContainer>(local, std::string("/library/sections/1/all"));
  // The tag prefix and version are parsed into the list, and the item, which sets neither itself,
  // finds them through its container.
  list->parseXMLElement(doc.root());
  auto rated = item(true, kLibrary, JXCObjectType::movie, local);
  rated->setContentRating(std::string("PG-13"));
  rated->setContainer(list);
  EXPECT_EQ(rated->contentRatingFlagURL(), "http://10.0.0.2:32400/flags/contentRating/PG-13?t=12");
  // The prefix is there but the item has no studio, so this flag has no URL.
  EXPECT_EQ(rated->studioFlagURL(), std::nullopt);
}

TEST(MediaFlagTest, AVersionsFlagsComeThroughItsMediaObject) {
  // Two raw strings join into one XML text; the first ends with a space, which keeps the
  // attributes on either side apart.
  XMLSnippet doc(R"(<Video key="/library/metadata/7"><Media audioCodec="aac" videoCodec="h264" )"
                 R"(aspectRatio="1.78" audioChannels="6" videoResolution="1080" videoFrameRate="24p"/></Video>)");
  auto video = JXCMediaObject::withXMLElement(doc.root());
  ASSERT_TRUE(video);
  // Server, prefix and version go on the video, not on its Media child; the child finds them
  // through the video.
  video->setServer(makeRef<CapabilityServer>(Traits{}));
  video->setMediaFlagPrefix(std::string("/f/"));
  video->setMediaFlagVersion(2);
  ASSERT_EQ(video->items().size(), 1u);
  auto version = video->items()[0];
  const std::string base = "http://10.0.0.2:32400/f/";
  // The path uses the attribute's name and its unchanged text, so 1.78 stays 1.78 and 24p stays
  // 24p.
  EXPECT_EQ(version->audioCodecFlagURL(), base + "audioCodec/aac?t=2");
  EXPECT_EQ(version->videoCodecFlagURL(), base + "videoCodec/h264?t=2");
  EXPECT_EQ(version->aspectRatioFlagURL(), base + "aspectRatio/1.78?t=2");
  EXPECT_EQ(version->audioChannelsFlagURL(), base + "audioChannels/6?t=2");
  EXPECT_EQ(version->videoResolutionFlagURL(), base + "videoResolution/1080?t=2");
  EXPECT_EQ(version->videoFrameRateFlagURL(), base + "videoFrameRate/24p?t=2");

  // A version without its media object has no flags.
  auto alone = makeRef<JXCMediaItem>();
  // The codec is set so that a missing value cannot be the reason for the empty answer.
  alone->setAudioCodec(std::string("aac"));
  EXPECT_EQ(alone->audioCodecFlagURL(), std::nullopt);
}
