// A playable item of a server library: the "Video", "Track" and "Photo"
// elements. Beside the base object it holds the resume position and view
// count (and the watched state made of them), the versions of the item
// (its "Media" children) and its extras (the children of "Extras").
//
// It is the one place where a change of resume position is announced:
// setViewOffset posts JXCMediaObjectViewOffsetDidChange synchronously on the
// calling thread, so other copies of the item can follow. Nothing is posted
// while the object is being read, nor by an object made in code and never
// read.
//
// Threads: read on any thread; each accessor is atomic, nothing covers a
// sequence of them. Observers of the notification run on the thread that
// changed the offset (often a background queue).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/JXCBaseObject.h"

class JXCExtraObject;
class JXCMediaItem;
class JXCMediaPart;

// Posted with the media object whose resume position changed; no user info.
inline constexpr std::string_view JXCMediaObjectViewOffsetDidChange = "JXCMediaObjectViewOffsetDidChange";

// The extra type of a trailer.
inline constexpr std::int32_t JXCExtraTypeTrailer = 1;

#define JXCMediaObjectModel_ATTRIBUTES(A, V)                       \
  A(std::int32_t, viewOffset, setViewOffset, "viewOffset")         \
  A(std::int32_t, viewCount, setViewCount, "viewCount")            \
  A(bool, deferred, setDeferred, "deferred")                       \
  A(MFString, primaryExtraKey, setPrimaryExtraKey, "primaryExtraKey")

class JXCMediaObjectModel : public JXCBaseObject {
  JXC_MODEL_CLASS(JXCMediaObjectModel, JXCBaseObject, JXCMediaObjectModel_ATTRIBUTES)
};

class JXCMediaObject : public JXCMediaObjectModel {
  JXC_CLASS(JXCMediaObject, JXCMediaObjectModel)
 public:
  using Items = std::vector<Ref<JXCMediaItem>>;
  using Extras = std::vector<Ref<JXCExtraObject>>;

  JXCMediaObject();
  ~JXCMediaObject() override;

  // "Track", "Video", "Photo".
  static std::span<const std::string_view> validTags();
  static void registerKeys(platform::KeyTable& table);

  // The base reading, then the versions (or one placeholder version holding
  // the item's own key), the extras, and last the notifications switched on.
  void parseXMLElement(xmlNode* element) override;
  // The base reading, then the titles and duration that older documents
  // give a track under other names.
  void parseAttributes(MFAttributes& attributes) override;
  // The base element with one child per version; extras are not written. An
  // object made in code is written under the tag of its media type.
  JXCXMLNodePtr serialize() const override;

 protected:
  std::string writtenTag() const override;
  void writeXMLChildren(JXCXMLWriter& writer) const override;

 public:
  bool isMedia() const override;
  JXCViewState viewState() const override;
  void setContainer(const Ref<JXCContainer>& container) override;

  // The model values with an absent (negative) value read as 0.
  std::int32_t viewOffset() const override;
  std::int32_t viewCount() const override;
  // setViewOffset(offset, true).
  void setViewOffset(std::int32_t offset) override;
  // Stores the offset; posts the change when `notifyObservers` and
  // notifyForViewOffsetChange are both on.
  void setViewOffset(std::int32_t offset, bool notifyObservers);
  // "59s", "1m 00s", "1h 02m"; nullopt at 0.
  MFString viewOffsetString() const;
  // The item's own duration when above 0, else its first part's, else 0.
  std::int32_t duration() const override;
  // The first part of the first version; null without one.
  Ref<JXCMediaPart> firstPart() const;

  // Type 0 never matches.
  bool hasExtrasOfType(std::int32_t type) const;
  Extras extrasWithType(std::int32_t type) const;

  // Copies of the same item are equal, as for any base object, except that
  // equal server-relative keys of items on different servers do not make
  // them equal: "/library/metadata/7" names another item on each server.
  bool isEqual(const platform::Object* other) const override;

  // Resolution hooks: the versions and extras of the fully loaded copy R of
  // this item replace this object's (a remote server's part keys become
  // absolute URLs first), then the base copies the metadata; a failure
  // drops the versions, then the base handles it.
  void resolutionSucceededWithObject(const Ref<JXCBaseObject>& object) override;
  void resolutionFailed() override;

  // Empty after a failed resolution.
  Items items() const;
  void setItems(Items items);
  // nullopt when the element had no "Extras" (or an empty one).
  std::optional<Extras> extras() const;
  void setExtras(std::optional<Extras> extras);

  bool notifyForViewOffsetChange() const { return notifyForViewOffsetChange_.load(std::memory_order_acquire); }
  void setNotifyForViewOffsetChange(bool on) { notifyForViewOffsetChange_.store(on, std::memory_order_release); }
  bool shouldScrobbleToMyZelk() const { return shouldScrobbleToMyZelk_.load(std::memory_order_acquire); }
  void setShouldScrobbleToMyZelk(bool on) { shouldScrobbleToMyZelk_.store(on, std::memory_order_release); }
  // A synced copy held on the device.
  bool isSynced() const { return synced_.load(std::memory_order_acquire); }
  void setSynced(bool on) { synced_.store(on, std::memory_order_release); }
  bool shouldStartPaused() const { return shouldStartPaused_.load(std::memory_order_acquire); }
  void setShouldStartPaused(bool on) { shouldStartPaused_.store(on, std::memory_order_release); }
  Ref<JXCMediaObject> syncedObject() const;
  void setSyncedObject(Ref<JXCMediaObject> object);

 private:
  Items items_;
  std::optional<Extras> extras_;
  Ref<JXCMediaObject> syncedObject_;
  std::atomic<bool> notifyForViewOffsetChange_{false};
  std::atomic<bool> shouldScrobbleToMyZelk_{false};
  std::atomic<bool> synced_{false};
  std::atomic<bool> shouldStartPaused_{false};
};
