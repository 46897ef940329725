/*
 * The tests feed small XML snippets, or objects built in code, to JXCMediaObject and check its
 * getters, the XML it writes and the notifications it posts. Most start from readMediaObject,
 * which parses a snippet and builds the object from the root element. The equality and resolution
 * tests then attach a server or a container first, because the result depends on which server an
 * object belongs to. OffsetNotifications observes the shared default notification center, so it
 * counts only what is posted during its own lifetime and has to exist before the change under
 * test.
 */
#include "model/JXCMediaObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "content/JXDeviceServer.h"
#include "core/JXCContainer.h"
#include "model/JXCExtraObject.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaPart.h"
#include "model/JXCMediaStream.h"
#include "platform/NotificationCenter.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

using zelk::test::TestServer;
using zelk::test::writtenAttributes;
using zelk::test::XMLSnippet;

namespace {

// The snippet wrapper goes out of scope on return, so callers work with an object whose source
// document wrapper is already gone. The result can be null when the element is not accepted, which
// is why some tests assert it before use.
Ref<JXCMediaObject> readMediaObject(std::string_view xml) {
  XMLSnippet doc(xml);
  return JXCMediaObject::withXMLElement(doc.root());
}

// Counts the offset notifications of one sender (any sender when null).
class OffsetNotifications {
 public:
  // The callback captures this, so the observer must stay at one address while it is registered.
  // The atomic members already rule out copying and moving it.
  explicit OffsetNotifications(const Ref<platform::Object>& sender = nullptr) {
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        JXCMediaObjectViewOffsetDidChange, sender, [this](const platform::Notification& n) {
          ++count_;
          // Only the address is kept, for comparison with an expected sender. It does not keep the
          // sender alive, so it must not be dereferenced later.
          lastSender_ = n.object.get();
          userInfoEmpty_ = n.userInfo.empty();
        });
  }
  int count() const { return count_; }
  const platform::Object* lastSender() const { return lastSender_; }
  bool userInfoEmpty() const { return userInfoEmpty_; }

 private:
  // Atomic because a callback runs on whichever thread changed the offset: the offset test below
  // changes one from a second thread while its counter is still observing.
  std::atomic<int> count_{0};
  std::atomic<const platform::Object*> lastSender_{nullptr};
  // Starts as true, so it says nothing by itself; it means something only once count() shows that
  // a notification arrived.
  std::atomic<bool> userInfoEmpty_{true};
  // Last, so it goes first: no callback runs once the counters are gone.
  platform::ObserverToken token_;
};

}  // namespace

TEST(MediaObjectTest, WatchedStateFromOffsetCountAndDuration) {
  struct Case {
    const char* attributes;
    JXCViewState state;
  };
  // Up to an offset of 60000 the view count decides between unwatched and watched. Above that the
  // position decides: 5 % of 7200000 is 360000, so watched begins at 7200000 - 360000 = 6840000,
  // inclusive, and 6839999 is in progress even with three views. Negative offsets and counts
  // behave like 0.
  const Case cases[] = {
      // One minute counts as not started; one millisecond more is under way.
      {R"(viewOffset="60000" viewCount="0" duration="7200000")", JXCViewState::unwatched},
      {R"(viewOffset="60001" viewCount="0" duration="7200000")", JXCViewState::inProgress},
      {R"(viewOffset="60000" viewCount="2" duration="7200000")", JXCViewState::watched},
      // The last 5 % count as watched whatever the count.
      {R"(viewOffset="6840000" viewCount="0" duration="7200000")", JXCViewState::watched},
      {R"(viewOffset="6839999" viewCount="0" duration="7200000")", JXCViewState::inProgress},
      {R"(viewOffset="6839999" viewCount="3" duration="7200000")", JXCViewState::inProgress},
      // No offset: 0.
      {R"(viewCount="1" duration="7200000")", JXCViewState::watched},
      {R"(duration="7200000")", JXCViewState::unwatched},
      {R"(viewOffset="-5" viewCount="-3" duration="7200000")", JXCViewState::unwatched},
      // No duration anywhere: watched at every offset.
      {R"(viewOffset="0")", JXCViewState::watched},
      {R"(viewOffset="3000000")", JXCViewState::watched},
  };
  for (const Case& c : cases) {
    auto item = readMediaObject(std::string("<Video key=\"/k\" ") + c.attributes + "/>");
    ASSERT_TRUE(item) << c.attributes;
    EXPECT_EQ(item->viewState(), c.state) << c.attributes;
  }
  // The part's duration stands in for a missing own duration.
  auto viaPart = readMediaObject(R"(<Video key="/k" viewOffset="120000"><Media><Part key="/p" duration="7200000"/></Media></Video>)");
  // Without the part's duration the object would have none, and by the last two rows above it
  // would read as watched. The in-progress result therefore also shows that viewState() uses the
  // same fallback as duration().
  EXPECT_EQ(viaPart->duration(), 7200000);
  EXPECT_EQ(viaPart->viewState(), JXCViewState::inProgress);
}

TEST(MediaObjectTest, ResumeTextAndAbsentValuesReadAsZero) {
  struct Case {
    std::int32_t offset;
    MFString text;
  };
  // Milliseconds are cut down to whole seconds, so 999 gives "0s". From one hour on the seconds
  // are dropped: 3725000 is 3725 s, or 1 h 2 min 5 s, and reads "1h 02m". Zero and negative
  // offsets give no text at all, which differs from "0s".
  const Case cases[] = {
      {0, std::nullopt}, {999, "0s"},          {59999, "59s"},          {60000, "1m 00s"}, {125000, "2m 05s"},
      {3599999, "59m 59s"}, {3600000, "1h 00m"}, {3725000, "1h 02m"}, {-1, std::nullopt},
  };
  // One object serves every row, so the text must be worked out from the current offset; a string
  // kept from an earlier row would fail the next one.
  auto item = makeRef<JXCMediaObject>();
  for (const Case& c : cases) {
    item->setViewOffset(c.offset);
    EXPECT_EQ(item->viewOffsetString(), c.text) << c.offset;
  }
  auto bare = readMediaObject(R"(<Video key="/k"/>)");
  EXPECT_EQ(bare->viewOffset(), 0);
  EXPECT_EQ(bare->viewCount(), 0);
  EXPECT_EQ(bare->duration(), 0);
  // Unset values are not written back.
  auto written = writtenAttributes(*bare);
  EXPECT_FALSE(written.contains("viewOffset"));
  EXPECT_FALSE(written.contains("viewCount"));
}

TEST(MediaObjectTest, VersionsPlaceholderAndDeferredItems) {
  // With no Media element the object still gets one version holding one part, and that part takes
  // the object's own key. Code that plays the first part thus works before details are loaded,
  // while extendedDetails() stays false to show that the version is only a placeholder.
  auto none = readMediaObject(R"(<Video key="/library/metadata/9" duration="5000"/>)");
  ASSERT_EQ(none->items().size(), 1u);
  EXPECT_FALSE(none->extendedDetails());
  Ref<JXCMediaPart> part = none->firstPart();
  ASSERT_TRUE(part);
  EXPECT_EQ(part->key(), "/library/metadata/9");
  // The links upward must be complete for the placeholder too: part to version, version to media
  // object, and part->object() straight to the top.
  EXPECT_EQ(part->parent(), none->items().front());
  EXPECT_EQ(none->items().front()->parent(), none);
  EXPECT_EQ(part->object(), none);
  // The placeholder is written back like a version of the server's.
  EXPECT_EQ(zelk::test::xmlText(*none),
            R"(<Video key="/library/metadata/9" duration="5000"><Media><Part key="/library/metadata/9" )"
            R"(transcodeState="" transcodeStateContext=""/></Media></Video>)");

  // A deferred object ignores the Media element it was sent and gets no placeholder either, so
  // firstPart() is null although extendedDetails() is true. Callers cannot take true here to mean
  // that a part exists.
  auto deferred = readMediaObject(R"(<Video key="/k" deferred="1"><Media videoResolution="720"><Part key="/p"/></Media></Video>)");
  EXPECT_TRUE(deferred->items().empty());
  EXPECT_TRUE(deferred->extendedDetails());
  EXPECT_FALSE(deferred->firstPart());

  auto full = readMediaObject(R"(<Video key="/k"><Media><Part key="/p"/></Media></Video>)");
  EXPECT_TRUE(full->extendedDetails());
  // A real version is not enough for extended details: without a key of its own the object reports
  // false.
  auto keyless = readMediaObject(R"(<Video><Media><Part key="/p"/></Media></Video>)");
  EXPECT_FALSE(keyless->extendedDetails());
}

TEST(MediaObjectTest, OffsetChangesPostOnceAndOnlyWhenLive) {
  // Registered before the object is read, so a notification posted during reading would be
  // counted. The later counts are running totals over this one observer.
  OffsetNotifications all;
  auto item = readMediaObject(R"(<Video key="/k" viewOffset="1000"/>)");
  EXPECT_EQ(all.count(), 0) << "reading posts nothing";
  EXPECT_EQ(item->viewOffset(), 1000);

  // Passing false stores the new value but keeps quiet, so observers do not learn of this change.
  item->setViewOffset(2000, false);
  EXPECT_EQ(all.count(), 0);
  EXPECT_EQ(item->viewOffset(), 2000);

  item->setViewOffset(3000);
  EXPECT_EQ(all.count(), 1);
  EXPECT_EQ(all.lastSender(), item.get());
  EXPECT_TRUE(all.userInfoEmpty());
  EXPECT_EQ(writtenAttributes(*item).find("viewOffset"), "3000");

  // Set by key path, as screens and observers do: the setter's notice too.
  EXPECT_EQ(item->setValueForKey("viewOffset", platform::Value(4000)), platform::KVStatus::ok);
  EXPECT_EQ(all.count(), 2);

  // Made in code and never read: never posts.
  auto made = makeRef<JXCMediaObject>();
  made->setViewOffset(5000);
  EXPECT_EQ(all.count(), 2);

  // Delivered synchronously on the thread that changed the offset.
  std::thread::id deliveredOn;
  // The token has to stay in scope until the change below is made, since the observation ends with
  // it. The sender filter limits this callback to changes of item.
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCMediaObjectViewOffsetDidChange, item, [&](const platform::Notification&) { deliveredOn = std::this_thread::get_id(); });
  // Both ids are written on the second thread and read here only after join(), which makes the
  // writes visible without a lock. Had delivery been queued for later, deliveredOn would still
  // hold the default id, which matches no running thread.
  std::thread::id changer;
  std::thread([&] {
    changer = std::this_thread::get_id();
    item->setViewOffset(6000);
  }).join();
  EXPECT_EQ(deliveredOn, changer);
}

TEST(MediaObjectTest, ExtrasAreReadOnlyFromAnExtrasElement) {
  // A missing Extras element and one without child nodes both give no list. A single whitespace
  // text node is enough for a list that is present but empty, so callers have to tell the two
  // apart with has_value().
  auto without = readMediaObject(R"(<Video key="/k"/>)");
  EXPECT_FALSE(without->extras().has_value());
  auto emptyElement = readMediaObject(R"(<Video key="/k"><Extras/></Video>)");
  EXPECT_FALSE(emptyElement->extras().has_value()) << "no child nodes at all";
  auto textOnly = readMediaObject(R"(<Video key="/k"><Extras> </Extras></Video>)");
  ASSERT_TRUE(textOnly->extras().has_value());
  EXPECT_TRUE(textOnly->extras()->empty());

  auto item = readMediaObject(R"(<Video key="/k"><Extras>)"
                   R"(<Video key="/t" extraType="1" title="Trailer"/><Clip key="/bad"/>)"
                   R"(<Video key="/s" extraType="5"/><Video key="/z" extraType=""/></Extras></Video>)");
  ASSERT_TRUE(item->extras());
  // Four child elements are sent and the Clip is dropped, leaving /t, /s and /z in document order.
  // Index 2 below is therefore the one with the empty extraType, which reads as -1 and not as 0.
  ASSERT_EQ(item->extras()->size(), 3u) << "an element of another name is skipped";
  EXPECT_EQ(item->extras()->at(0)->extraType(), 1);
  EXPECT_EQ(item->extras()->at(2)->extraType(), -1) << "an empty extraType";
  EXPECT_TRUE(item->hasExtrasOfType(JXCExtraTypeTrailer));
  EXPECT_FALSE(item->hasExtrasOfType(2));
  EXPECT_FALSE(item->hasExtrasOfType(0)) << "type 0 never matches";
  ASSERT_EQ(item->extrasWithType(5).size(), 1u);
  EXPECT_EQ(item->extrasWithType(5).front()->key(), "/s");
  // A trailer is a full media object: its own version placeholder.
  EXPECT_EQ(item->extras()->at(0)->firstPart()->key(), "/t");
  // Extras are not written back, their attribute is.
  EXPECT_NE(zelk::test::xmlText(*item->extras()->at(0)).find("extraType=\"1\""), std::string::npos);
  EXPECT_EQ(zelk::test::xmlText(*item).find("Extras"), std::string::npos);

  // A container set on the item reaches its extras.
  auto list = makeRef<JXCContainer>();
  list->setIdentifier(std::string("com.zelkapp.plugins.library"));
  item->setContainer(list);
  // The extras were read before the container was set, so setContainer has to pass it on to
  // objects that already exist.
  auto extras = item->extras();
  for (const auto& extra : *extras) EXPECT_EQ(extra->container(), list);
}

TEST(MediaObjectTest, OlderTrackAttributes) {
  auto track = readMediaObject(R"(<Track key="/t" totalTime="215000" track="Song" album="Record" artist="Band" extra="x"/>)");
  ASSERT_TRUE(track);
  EXPECT_EQ(track->type(), JXCObjectType::track);
  EXPECT_EQ(track->duration(), 215000);
  EXPECT_EQ(track->title(), "Song");
  EXPECT_EQ(track->parentTitle(), "Record");
  EXPECT_EQ(track->grandparentTitle(), "Band");
  // The older names fill duration, title, parentTitle and grandparentTitle, and are then taken out
  // of the held attributes. An attribute with no such meaning, like extra, stays there.
  JXCAttributeMap extra = track->extraData();
  for (const char* gone : {"totalTime", "track", "album", "artist"}) EXPECT_FALSE(extra.contains(gone)) << gone;
  EXPECT_EQ(extra.find("extra"), "x");

  // Present values win over the older names.
  auto modern = readMediaObject(R"(<Track key="/t" duration="1000" totalTime="2000" title="T" track="Other"/>)");
  EXPECT_EQ(modern->duration(), 1000);
  EXPECT_EQ(modern->title(), "T");
  // Only tracks read them; a video keeps them as held attributes.
  auto video = readMediaObject(R"(<Video key="/v" totalTime="2000" track="Other"/>)");
  EXPECT_EQ(video->duration(), 0);
  EXPECT_FALSE(video->title());
  EXPECT_EQ(video->extraData().find("totalTime"), "2000");
}

TEST(MediaObjectTest, ObjectsMadeInCodeAreWrittenUnderTheirMediaType) {
  struct Case {
    JXCObjectType type;
    const char* tag;
  };
  // An object that was never read has no tag to keep, so serialize() picks one from the type.
  // Movies and episodes share Video, and an unknown type still gets a usable element name.
  const Case cases[] = {
      {JXCObjectType::track, "Track"},   {JXCObjectType::movie, "Video"},   {JXCObjectType::episode, "Video"},
      {JXCObjectType::photo, "Photo"},   {JXCObjectType::unknown, "Metadata"},
  };
  for (const Case& c : cases) {
    auto item = makeRef<JXCMediaObject>();
    item->setType(c.type);
    JXCXMLNodePtr element = item->serialize();
    EXPECT_EQ(JXCXMLAdditions::name(element.get()), c.tag);
  }
  // A read object keeps the tag it was read under.
  EXPECT_EQ(JXCXMLAdditions::name(readMediaObject(R"(<Photo key="/p" type="movie"/>)")->serialize().get()), "Photo");
}

TEST(MediaObjectTest, TheFactoryMakesMediaObjectsOfTheThreeElements) {
  for (const char* xml : {R"(<Video key="/v"/>)", R"(<Track key="/t"/>)", R"(<Photo key="/p"/>)"}) {
    XMLSnippet doc(xml);
    // The factory returns the base type, so only the cast shows which class it chose; for an
    // unrelated class it yields null.
    Ref<JXCObject> object = JXCObject::objectForXMLElement(doc.root());
    EXPECT_TRUE(std::dynamic_pointer_cast<JXCMediaObject>(object)) << xml;
  }
  // These classes must be found by their name as text, so renaming one or leaving out its
  // registration fails here.
  for (const char* name : {"JXCMediaObject", "JXCExtraObject", "JXCMediaItem", "JXCMediaPart", "JXCMediaStream",
                           "JXCTimelineObject", "JXCMediaObjectModel", "JXCTimelineObjectModel"})
    EXPECT_TRUE(JXCClass::named(name)) << name;
}

TEST(MediaObjectTest, EqualRelativeKeysOnDifferentServersAreDifferentItems) {
  // Two separate records with one identifier, and a third with another. This tells apart
  // comparison by identifier from comparison by record object.
  auto serverA = makeRef<TestServer>(std::string("server-a"));
  auto serverA2 = makeRef<TestServer>(std::string("server-a"));
  auto serverB = makeRef<TestServer>(std::string("server-b"));
  auto item = [](std::string_view xml, const Ref<JXCServer>& server) {
    auto object = readMediaObject(xml);
    object->setServer(server);
    return object;
  };
  auto a = item(R"(<Video key="/library/metadata/7" ratingKey="7"/>)", serverA);
  EXPECT_TRUE(a->isEqual(item(R"(<Video key="/library/metadata/7"/>)", serverA).get()));
  EXPECT_TRUE(a->isEqual(item(R"(<Video key="/library/metadata/7"/>)", serverA2).get())) << "one server, two records";
  EXPECT_FALSE(a->isEqual(item(R"(<Video key="/library/metadata/7" ratingKey="7"/>)", serverB).get()));
  // An item without a server is not equal to one that has a server, even when the relative keys
  // match.
  EXPECT_FALSE(a->isEqual(item(R"(<Video key="/library/metadata/7"/>)", nullptr).get()));
  // A key with a scheme names the same item wherever it is held.
  auto absolute = item(R"(<Video key="http://10.0.0.2:32400/library/metadata/7"/>)", serverA);
  EXPECT_TRUE(absolute->isEqual(item(R"(<Video key="http://10.0.0.2:32400/library/metadata/7"/>)", serverB).get()));
  // The shareable URL and the rating key on one record still tell copies apart.
  EXPECT_TRUE(item(R"(<Video key="/x" url="https://share/1"/>)", serverA)
                  ->isEqual(item(R"(<Video key="/y" url="https://share/1"/>)", serverB).get()));
  EXPECT_TRUE(a->isEqual(item(R"(<Video key="/other" ratingKey="7"/>)", serverA).get()));
  // A shared rating key counts only on the very same server record. serverA2 carries serverA's
  // identifier, which is enough for equal keys above but not for rating keys.
  EXPECT_FALSE(a->isEqual(item(R"(<Video key="/other" ratingKey="7"/>)", serverA2).get()));
  EXPECT_FALSE(a->isEqual(makeRef<JXCContainer>().get()));
}

TEST(MediaObjectTest, ResolutionTakesTheLoadedVersionsAndExtras) {
  auto remote = makeRef<TestServer>(std::string("srv"), std::string("http://10.0.0.5:32400"));
  auto list = makeRef<JXCContainer>();
  list->setServer(remote);

  // The summary already has one placeholder version, so the size check after resolution would pass
  // without any takeover. The parent and part key checks are what prove that the loaded version
  // replaced it.
  auto summary = readMediaObject(R"(<Video key="/library/metadata/1" viewOffset="5"/>)");
  auto loaded = readMediaObject(R"(<Video key="/library/metadata/1"><Media videoResolution="1080"><Part key="/library/parts/3/f.mkv"/>)"
                     R"(</Media><Extras><Video key="/e" extraType="1"/></Extras></Video>)");
  // The containers are set before resolution because the server, and with it the base URL for the
  // part keys, is reached only through them.
  loaded->setContainer(list);
  summary->setContainer(list);
  summary->resolutionSucceededWithObject(loaded);
  ASSERT_EQ(summary->items().size(), 1u);
  // The version was read as a child of loaded, so taking it over must also point its parent at
  // summary.
  EXPECT_EQ(summary->items().front()->parent(), summary);
  // A remote server's part keys become the absolute URLs they had.
  EXPECT_EQ(summary->firstPart()->key(), "http://10.0.0.5:32400/library/parts/3/f.mkv");
  ASSERT_TRUE(summary->extras());
  EXPECT_EQ(summary->extras()->front()->container(), list);

  // On this device's own server the keys stay as they are.
  auto device = makeRef<JXCContainer>();
  device->setServer(JXDeviceServer::currentServer());
  auto local = readMediaObject(R"(<Video key="/k"><Media><Part key="/sync/x/y/part"/></Media></Video>)");
  local->setContainer(device);
  // This object has no container, so the loaded one is the only link to the device's server.
  auto mine = readMediaObject(R"(<Video key="/k"/>)");
  mine->resolutionSucceededWithObject(local);
  EXPECT_EQ(mine->firstPart()->key(), "/sync/x/y/part");
  EXPECT_FALSE(mine->extras());

  // Failure clears the versions taken over earlier and puts no placeholder in their place.
  // firstPart() is null afterwards, and duration() has no part left to fall back on.
  mine->resolutionFailed();
  EXPECT_TRUE(mine->items().empty());
  EXPECT_FALSE(mine->firstPart());
  EXPECT_EQ(mine->duration(), 0);
}
