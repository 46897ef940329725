/*
 * Checks how the sync list's model classes read themselves from XML elements and write themselves
 * back, with no service involved. The tests parse a snippet, build a model from its root and
 * compare the typed getters with the source text. Some then write the model out again, which shows
 * which values survive: attributes without a getter are carried along, while unset numbers are
 * left out. The quality fallback depends on a user default, so the test that sets it also removes
 * it at its end.
 */
#include <gtest/gtest.h>

#include "platform/UserDefaults.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncList.h"
#include "sync/JXCSyncLocation.h"
#include "sync/JXCSyncPolicy.h"
#include "sync/JXCSyncStatus.h"
#include "tests/support/ModelTestSupport.h"

using zelk::test::LogCapture;
using zelk::test::XMLSnippet;

TEST(SyncListModelTest, SyncItemElement) {
  // The second item below has no MediaSettings and falls back on this value; the stored 2 reads as
  // medium.
  platform::UserDefaults::standard().setInteger(JXCSyncQualityVideoKey, 2);
  XMLSnippet xml(
      "<SyncList clientIdentifier=\"dev\" version=\"3\" id=\"9\">"
      "<SyncItems>"
      "<SyncItem id=\"12\" version=\"2\" title=\"Film\" rootTitle=\"Movies\" metadataType=\"movie\" extra=\"x\">"
      "<server machineIdentifier=\"unknown-server\"/>"
      "<MediaSettings videoQuality=\"74\" photoQuality=\"24\" musicBitrate=\"193\"/>"
      "</SyncItem>"
      "<SyncItem id=\"13\" metadataType=\"nonsense\"/>"
      "</SyncItems>"
      "<SyncItem id=\"99\"/>"
      "</SyncList>");
  ASSERT_TRUE(xml.ok());
  // Starts before the list is built, so that the message about the unmatched server is caught.
  LogCapture log;
  Ref<JXCSyncList> list = JXCSyncList::withXMLElement(xml.root());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->clientIdentifier(), "dev");
  ASSERT_EQ(list->count(), 2u) << "items outside SyncItems are not read";
  Ref<JXCSyncItem> film = list->syncItems()[0];
  EXPECT_EQ(film->id(), 12);
  EXPECT_EQ(film->version(), 2);
  EXPECT_EQ(film->title(), "Film");
  EXPECT_EQ(film->rootTitle(), "Movies");
  EXPECT_EQ(film->metadataType(), JXCSyncItemType::movie);
  EXPECT_EQ(film->serverMachineIdentifier(), "unknown-server");
  EXPECT_EQ(film->server(), nullptr);
  EXPECT_TRUE(log.contains("No sync item (12) match for server (unknown-server)"));
  // Each medium has its own attribute and scale: 74 is high for video, 24 is low for photos and
  // 193 is highest for music.
  EXPECT_EQ(film->videoQuality(), JXCSyncQuality::high);
  EXPECT_EQ(film->pictureQuality(), JXCSyncQuality::low);
  EXPECT_EQ(film->audioQuality(), JXCSyncQuality::highest);
  // For this movie the overall quality equals the video level, not the photo or music level.
  EXPECT_EQ(film->quality(), JXCSyncQuality::high);
  Ref<JXCSyncItem> other = list->syncItems()[1];
  // An unrecognized type name does not reject the item; it reads as unknown.
  EXPECT_EQ(other->metadataType(), JXCSyncItemType::unknown);
  EXPECT_EQ(other->videoQuality(), JXCSyncQuality::medium) << "without MediaSettings: the user default";
  EXPECT_EQ(other->version(), -1);

  // Equality goes by the id: the copy has no title or server, yet equals the film because both
  // have id 12.
  auto copy = makeRef<JXCSyncItem>();
  copy->setSyncItemId(12);
  EXPECT_TRUE(film->isEqual(copy.get()));
  EXPECT_FALSE(film->isEqual(other.get()));

  auto written = zelk::test::writtenAttributes(*film);
  EXPECT_EQ(written.find("id"), "12");
  EXPECT_EQ(written.find("extra"), "x");
  // The missing version was read as -1, and that unset value must not reach the written XML.
  EXPECT_FALSE(zelk::test::writtenAttributes(*other).contains("version"));
  platform::UserDefaults::standard().removeObject(JXCSyncQualityVideoKey);
}

TEST(SyncListModelTest, MediaSettingsLevels) {
  struct Case {
    const char* attribute;
    const char* value;
    JXCSyncQuality level;
  };
  // The rows sit on both sides of the borders: 75 is highest and 74 high, 193 is highest and 192
  // high, 65 is medium and 64 low. An empty value that is present counts as low, unlike missing
  // MediaSettings, which take the user default.
  const Case cases[] = {
      {"videoQuality", "75", JXCSyncQuality::highest}, {"videoQuality", "74", JXCSyncQuality::high},
      {"videoQuality", "25", JXCSyncQuality::medium},  {"videoQuality", "24", JXCSyncQuality::low},
      {"videoQuality", "", JXCSyncQuality::low},       {"musicBitrate", "193", JXCSyncQuality::highest},
      {"musicBitrate", "192", JXCSyncQuality::high},   {"musicBitrate", "129", JXCSyncQuality::high},
      {"musicBitrate", "128", JXCSyncQuality::medium}, {"musicBitrate", "65", JXCSyncQuality::medium},
      {"musicBitrate", "64", JXCSyncQuality::low},
  };
  for (const Case& c : cases) {
    std::string text = std::string("<SyncItem id=\"1\"><MediaSettings ") + c.attribute + "=\"" + c.value +
                       "\"/></SyncItem>";
    XMLSnippet xml(text);
    Ref<JXCSyncItem> item = JXCSyncItem::withXMLElement(xml.root());
    ASSERT_TRUE(item);
    // The table mixes two scales, so the attribute picks the getter. The string_view makes this a
    // comparison of text, not of pointers.
    JXCSyncQuality got =
        std::string_view(c.attribute) == "musicBitrate" ? item->audioQuality() : item->videoQuality();
    EXPECT_EQ(got, c.level) << c.attribute << "=" << c.value;
  }
}

TEST(SyncListModelTest, LocationURI) {
  // The path is one escaped segment behind scheme, identifier and type, so its own slashes travel
  // as %2F and are decoded by path().
  XMLSnippet xml("<Location uri=\"library://abc-123/directory/%2Flibrary%2Fsections%2F1%2Fall\" other=\"k\"/>");
  Ref<JXCSyncLocation> location = JXCSyncLocation::withXMLElement(xml.root());
  ASSERT_TRUE(location);
  EXPECT_EQ(location->scheme(), "library");
  EXPECT_EQ(location->identifier(), "abc-123");
  EXPECT_EQ(location->type(), JXCSyncLocationType::directory);
  EXPECT_EQ(location->path(), "/library/sections/1/all");
  EXPECT_EQ(location->URI(), "library://abc-123/directory/%2Flibrary%2Fsections%2F1%2Fall");
  auto written = zelk::test::writtenAttributes(*location);
  EXPECT_EQ(written.find("uri"), location->URI());
  EXPECT_EQ(written.find("other"), "k");

  // One slash after the scheme, no path segment, no scheme at all: each gives a location with
  // nothing set. Even a readable scheme, as in the second, is not kept on its own.
  for (const char* bad : {"library:/abc/item/x", "library://abc/item", "nothing"}) {
    XMLSnippet odd(std::string("<Location uri=\"") + bad + "\"/>");
    Ref<JXCSyncLocation> empty = JXCSyncLocation::withXMLElement(odd.root());
    ASSERT_TRUE(empty) << bad;
    EXPECT_EQ(empty->path(), std::nullopt) << bad;
    EXPECT_EQ(empty->scheme(), std::nullopt) << bad;
  }
  EXPECT_EQ(JXCSyncLocation::schemeForIdentifier(std::string("com.zelkapp.plugins.library")), "library");
  EXPECT_EQ(JXCSyncLocation::schemeForIdentifier(std::nullopt), "channel");
}

TEST(SyncListModelTest, StatusAndPolicy) {
  XMLSnippet xml("<Status state=\"complete\" itemsCount=\"4\"/>");
  Ref<JXCSyncStatus> status = JXCSyncStatus::withXMLElement(xml.root());
  ASSERT_TRUE(status);
  EXPECT_EQ(status->state(), JXCSyncItemState::complete);
  // A missing failure code reads as none and is written out as such, whereas the missing total
  // size reads as -1 and is left out.
  EXPECT_EQ(status->failureCode(), JXCSyncItemFailure::none);
  EXPECT_EQ(status->itemsCount(), 4);
  EXPECT_EQ(status->totalSize(), -1);
  auto written = zelk::test::writtenAttributes(*status);
  EXPECT_EQ(written.find("failureCode"), "none");
  EXPECT_EQ(written.find("state"), "complete");
  EXPECT_FALSE(written.contains("totalSize"));

  // A new policy starts with scope count and value 10. Reading does not fall back on that 10, as
  // the parsed policy below shows.
  auto fresh = makeRef<JXCSyncPolicy>();
  auto policy = zelk::test::writtenAttributes(*fresh);
  EXPECT_EQ(policy.find("value"), "10");
  EXPECT_FALSE(policy.contains("unwatched"));
  EXPECT_EQ(policy.find("scope"), "count");

  XMLSnippet read("<Policy scope=\"all\" unwatched=\"1\"/>");
  Ref<JXCSyncPolicy> parsed = JXCSyncPolicy::withXMLElement(read.root());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->scope(), JXCSyncPolicyScope::all);
  EXPECT_TRUE(parsed->unwatched());
  EXPECT_EQ(parsed->value(), -1) << "a missing value reads as unset";
}

TEST(SyncListModelTest, WrittenItemCarriesPolicyLocationStatus) {
  // The child names differ in case: LOCATION and policy are still read, but the lower-case status
  // is skipped, so the state stays unknown instead of failed.
  XMLSnippet xml(
      "<SyncItem id=\"3\" title=\"Show\" metadataType=\"episode\">"
      "<Server machineIdentifier=\"m\"/><MediaSettings videoQuality=\"99\"/>"
      "<status state=\"failed\"/>"
      "<LOCATION uri=\"library://u/item/%2Flibrary%2Fmetadata%2F3\"/>"
      "<policy scope=\"count\" value=\"15\"/>"
      "</SyncItem>");
  Ref<JXCSyncItem> item = JXCSyncItem::withXMLElement(xml.root());
  ASSERT_TRUE(item);
  EXPECT_EQ(item->policy()->value(), 15);
  EXPECT_EQ(item->location()->path(), "/library/metadata/3");
  EXPECT_EQ(item->status()->state(), JXCSyncItemState::unknown) << "Status must be written exactly so";
  std::string text = zelk::test::xmlText(*item);
  size_t policy = text.find("<Policy"), location = text.find("<Location"), status = text.find("<Status");
  // Absence must be ruled out before the order is compared: npos is the largest size_t, so a
  // missing Status would pass as coming last.
  ASSERT_NE(policy, std::string::npos) << text;
  ASSERT_NE(location, std::string::npos) << text;
  ASSERT_NE(status, std::string::npos) << text;
  EXPECT_LT(policy, location);
  EXPECT_LT(location, status);
  // The server, the media settings and the type are read from XML but do not go back into it.
  EXPECT_EQ(text.find("Server"), std::string::npos) << text;
  EXPECT_EQ(text.find("MediaSettings"), std::string::npos) << text;
  EXPECT_EQ(text.find("metadataType"), std::string::npos) << text;

  // A new item already has its policy and status, so both can be used without a null check; its id
  // stays -1 until one is set.
  auto fresh = makeRef<JXCSyncItem>();
  EXPECT_EQ(fresh->id(), -1);
  EXPECT_EQ(fresh->policy()->scope(), JXCSyncPolicyScope::count);
  EXPECT_EQ(fresh->status()->itemsCount(), -1);
}
