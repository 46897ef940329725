// The common base of every item a server list holds below its container
// (directories, sections, channels, plug-in records, providers, filters,
// playable media). The factory also makes a plain JXCBaseObject for an
// element name it does not know (which it then drops: the class accepts
// only "Object").
//
// Values with a fallback (server, identifier, parentTitle, ...) answer from
// the owning container when the item lacks its own; the container is held
// weakly. Reading and writing XML always use the item's own attributes.
//
// Resolution loads the item's full metadata from its own key and copies it
// into this object (which the screens already hold); it blocks for an HTTP
// request and runs under the object's own resolution lock, so two
// resolutions of one object never overlap. cancelResolution does not take
// that lock and may be called from any thread, the main thread included.
//
// Threads: built on background threads, read on any; every accessor is
// atomic. The two date formatters are used under one class lock. resolve()
// blocks: never call it on the main thread.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/JXCEnums.h"
#include "core/JXCObject.h"

class JXCContainer;
class JXCDirectoryObject;
class JXCErrorResponse;
class JXCImage;
class JXCProviderObject;
class JXCRootObject;
enum class JXCSyncSupportResult : long;

// Watched state of an item or directory.
enum class JXCViewState : long {
  unwatched = 0,
  inProgress = 1,
  watched = 2,
};

// How a player plays an item.
enum class JXCPlayQueueMediaType : long {
  audio = 1,
  photo = 2,
  video = 3,
  none = 4,
};

// The identifier of the server's own library plug-in.
inline constexpr std::string_view JXCLibraryPluginIdentifier = "com.zelkapp.plugins.library";

#define JXCBaseObjectModel_ATTRIBUTES(A, V)                                \
  A(MFString, identifier, setIdentifier, "identifier")                     \
  A(MFString, key, setKey, "key")                                          \
  A(MFString, ratingKey, setRatingKey, "ratingKey")                        \
  A(std::int32_t, index, setIndex, "index")                                \
  A(std::int32_t, absoluteIndex, setAbsoluteIndex, "absoluteIndex")        \
  A(std::int32_t, size, setSize, "size")                                   \
  A(MFString, title, setTitle, "title")                                    \
  A(MFString, originalTitle, setOriginalTitle, "originalTitle")            \
  A(MFString, tagline, setTagline, "tagline")                              \
  A(MFString, summary, setSummary, "summary")                              \
  A(MFString, thumb, setThumb, "thumb")                                    \
  A(MFString, art, setArt, "art")                                          \
  A(float, rating, setRating, "rating")                                    \
  A(float, userRating, setUserRating, "userRating")                        \
  A(MFString, studio, setStudio, "studio")                                 \
  A(MFString, contentRating, setContentRating, "contentRating")            \
  A(std::int32_t, year, setYear, "year")                                   \
  A(MFString, titleSort, setSortTitle, "titleSort")                        \
  A(MFString, parentKey, setParentKey, "parentKey")                        \
  A(MFString, parentTitle, setParentTitle, "parentTitle")                  \
  A(MFString, parentThumb, setParentThumb, "parentThumb")                  \
  A(std::int32_t, parentIndex, setParentIndex, "parentIndex")              \
  A(MFString, grandparentKey, setGrandparentKey, "grandparentKey")         \
  A(MFString, grandparentTitle, setGrandparentTitle, "grandparentTitle")   \
  A(MFString, grandparentThumb, setGrandparentThumb, "grandparentThumb")   \
  A(std::int32_t, duration, setDuration, "duration")                       \
  A(MFString, sourceTitle, setSourceTitle, "sourceTitle")                  \
  A(MFString, sourceIcon, setSourceIcon, "sourceIcon")                     \
  A(MFString, recommender, setRecommender, "recommender")                  \
  A(MFString, url, setShareableURL, "url")                                 \
  A(MFString, id, setItemID, "id")                                         \
  A(bool, allowSync, setAllowSync, "allowSync")                            \
  A(std::int32_t, librarySectionID, setLibrarySectionID, "librarySectionID") \
  A(MFString, librarySectionUUID, setLibrarySectionUUID, "librarySectionUUID") \
  A(bool, linked, setLinked, "linked")                                     \
  A(MFDate, addedAt, setAddedAt, "addedAt")                                \
  A(MFDate, updatedAt, setUpdatedAt, "updatedAt")                          \
  A(MFDate, deletedAt, setDeletedAt, "deletedAt")                          \
  A(std::int32_t, playQueueItemID, setPlayQueueItemID, "playQueueItemID")  \
  A(MFString, composite, setComposite, "composite")                        \
  A(MFString, playlistType, setPlaylistType, "playlistType")               \
  A(std::int32_t, playlistItemID, setPlaylistItemID, "playlistItemID")     \
  A(bool, smart, setSmart, "smart")

class JXCBaseObjectModel : public JXCObject {
  JXC_MODEL_CLASS(JXCBaseObjectModel, JXCObject, JXCBaseObjectModel_ATTRIBUTES)
};

class JXCBaseObject : public JXCBaseObjectModel {
  JXC_CLASS(JXCBaseObject, JXCBaseObjectModel)
 public:
  JXCBaseObject();
  ~JXCBaseObject() override;

  void parseXMLElement(xmlNode* element) override;
  void parseAttributes(MFAttributes& attributes) override;
  JXCXMLNodePtr serialize() const override;

 protected:
  void writeXMLAttributes(JXCXMLWriter& writer) const override;
  void writeXMLChildren(JXCXMLWriter& writer) const override;

 public:
  std::string description() const override;
  static void registerKeys(platform::KeyTable& table);

  // XML data the object reads and writes itself.
  JXCObjectType type() const { return type_.load(std::memory_order_acquire); }
  void setType(JXCObjectType type) { type_.store(type, std::memory_order_release); }
  MFDate originallyAvailableAt() const;
  void setOriginallyAvailableAt(MFDate date);
  std::vector<std::string> genres() const;
  void setGenres(std::vector<std::string> genres);
  std::vector<std::string> writers() const;
  void setWriters(std::vector<std::string> writers);
  std::vector<std::string> directors() const;
  void setDirectors(std::vector<std::string> directors);

  // Kind tests and casts.
  virtual bool isDirectory() const;
  virtual bool isMedia() const;
  // The object itself, unchecked (test isDirectory first).
  Ref<JXCDirectoryObject> asDirectory();
  // The object when it is a media object, else null.
  Ref<JXCBaseObject> asMedia();
  JXCPlayQueueMediaType mediaType() const;
  virtual JXCViewState viewState() const;

  // The owning container (weak) and what the item takes from it.
  Ref<JXCContainer> container() const;
  virtual void setContainer(const Ref<JXCContainer>& container);
  Ref<JXCServer> server() const override;
  MFString identifier() const override;
  MFString parentTitle() const override;
  MFString grandparentTitle() const override;
  std::int32_t parentIndex() const override;
  MFString librarySectionUUID() const override;
  MFString thumb() const override;
  MFString titleSort() const override;
  // A retitled child files under another letter than its list read at the load.
  void setTitle(MFString title) override;
  void setSortTitle(MFString title) override;
  Ref<JXCRootObject> root() const;
  void setRoot(Ref<JXCRootObject> root);
  MFString containerPath() const;
  void setContainerPath(MFString path);
  MFString mediaFlagPrefix() const;
  void setMediaFlagPrefix(MFString prefix);
  std::int32_t mediaFlagVersion() const;
  void setMediaFlagVersion(std::int32_t version);
  // Whether the item has a thumb attribute of its own.
  bool hasObjectThumb() const;
  // The cached thumbnail image; without one, none when the item has a thumb
  // of its own, else the container's (model/JXCBaseObjectImages.cpp).
  Ref<JXCImage> thumbImage() const;
  void setThumbImage(Ref<JXCImage> image);
  // The thumbnail as it was loaded, before the views scaled and cut it; the
  // object's own only (no fallback to the container). Any thread.
  Ref<JXCImage> originalThumbImage() const;
  void setOriginalThumbImage(Ref<JXCImage> image);
  // The provider above the item in the chain of source objects; kept once found.
  Ref<JXCProviderObject> provider();

  // Display strings.
  std::string yearString() const;
  MFString durationString() const;
  MFString originallyAvailableAtString() const;

  // Paths and URLs.
  std::string relativeKey() const;
  // The path set on the object, else the key resolved against the list.
  MFString path() const override;
  MFString pathForRelativePath(const MFString& relativePath) const;
  std::optional<std::string> URLForRelativePath(const MFString& relativePath) const;
  std::optional<std::string> URL() const;
  std::optional<std::string> thumbURL() const;
  std::optional<std::string> artURL() const;
  std::optional<std::string> sourceIconURL() const;
  // The image of a media flag: "<base><prefix><flag>/<value>?t=<version>"
  // with the value of `object`'s property named `flag` (URL-encoded) and this
  // item's media-flag prefix and version. The base is the lookup node's for
  // items of the account service, "http://127.0.0.1:32400" on a roaming
  // server, else the server's. Nullopt without the value, the prefix or a
  // base.
  std::optional<std::string> URLForFlag(std::string_view flag, const platform::Object& object) const;
  std::optional<std::string> studioFlagURL() const;
  std::optional<std::string> contentRatingFlagURL() const;

  // Capability tests, for the screens' actions. A library item is one of the
  // server's own library plug-in (JXCLibraryPluginIdentifier).
  //
  // An item of the account service below "/sync/".
  bool isCloudSyncObject() const;
  // The server shares, or the item has a shareable URL; never cloud sync.
  bool supportsSharing() const;
  // Library items but seasons, unless the server is someone else's, roaming
  // and single-user; never cloud sync.
  bool supportsRating() const;
  // Library items (under the rule of supportsRating) or any item of a server
  // that shares, but artists and albums; never cloud sync.
  bool supportsViewState() const;
  // Library media objects of a server that deletes; never cloud sync.
  bool supportsDeletion() const;
  // No root and no section UUID: noRootObject. Else the container's answer,
  // but supported when that is unknownError or notAllowed and the item
  // itself allows sync.
  JXCSyncSupportResult supportsSync() const;

  // Copies of the same item are equal (same key, same shareable URL, or the
  // same server record and rating key).
  bool isEqual(const platform::Object* other) const override;
  // The server's identifier followed by the path; nullopt without a server.
  virtual MFString uniqueKey() const;

  // ---- Resolution and remote play parameters (model/JXCBaseObjectResolution.cpp)
  // Loads the full metadata (blocking) and applies it; nothing while
  // extendedDetails is off or once resolved. Items of the lookup node move
  // to the best server first; an unreachable server (or this device's own)
  // answers from the offline copy. The item ends on the server that answered.
  void resolve();
  // Copies the loaded object's metadata in and sets `resolved`. Overrides
  // do their part first and call this last.
  virtual void resolutionSucceededWithObject(const Ref<JXCBaseObject>& object);
  // Logs and clears `resolved` and `filesChecked` (resolveError is left for
  // the caller). Overrides do their part first and call this last.
  virtual void resolutionFailed();
  // Cancels the running resolution's load; nothing when none runs.
  void cancelResolution();
  // "containerKey", "key", "offset", "address", "port", "protocol",
  // "machineIdentifier" for a remote player; nullopt without a key or for
  // an item that is not a media object. Missing values leave their key out.
  std::optional<platform::Dictionary> remotePlayParameters();

  bool extendedDetails() const { return extendedDetails_.load(std::memory_order_acquire); }
  void setExtendedDetails(bool on) { extendedDetails_.store(on, std::memory_order_release); }
  bool resolved() const { return resolved_.load(std::memory_order_acquire); }
  void setResolved(bool on) { resolved_.store(on, std::memory_order_release); }
  // The last resolution asked the server to check the item's files.
  bool filesChecked() const { return filesChecked_.load(std::memory_order_acquire); }
  void setFilesChecked(bool on) { filesChecked_.store(on, std::memory_order_release); }
  // The error reply of the last failed resolution.
  Ref<JXCErrorResponse> resolveError() const;
  void setResolveError(Ref<JXCErrorResponse> error);
  // The container being loaded; set only while a resolution runs.
  Ref<JXCContainer> resolutionContainer() const;
  void setResolutionContainer(Ref<JXCContainer> container);

 private:
  std::atomic<JXCObjectType> type_{JXCObjectType::unknown};
  std::atomic<std::int32_t> mediaFlagVersion_{0};
  MFDate originallyAvailableAt_;
  std::vector<std::string> genres_;
  std::vector<std::string> writers_;
  std::vector<std::string> directors_;
  WeakRef<JXCContainer> container_;
  Ref<JXCRootObject> root_;
  MFString containerPath_;
  MFString mediaFlagPrefix_;
  Ref<JXCProviderObject> provider_;
  Ref<JXCImage> thumbImage_;
  Ref<JXCImage> originalThumbImage_;
  std::atomic<bool> extendedDetails_{false};
  std::atomic<bool> resolved_{false};
  std::atomic<bool> filesChecked_{false};
  Ref<JXCErrorResponse> resolveError_;
  Ref<JXCContainer> resolutionContainer_;
  // Held for a whole resolve(); recursive like the lock it stands for.
  std::recursive_mutex resolutionLock_;
};
