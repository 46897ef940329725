// A list read from a server document: the list element's attributes and its
// child objects, made by the element factory and bound to the container and
// its server, and the writing of the list back as XML.
//
// Loading: load() performs one blocking HTTP request of the container's
// path through the data loader (the server builds the request) and reads the
// reply: a list with status 200, a "Response" with 200 or 500 (kept as
// `error`). A container loads at most once; to reload, create a new one.
// With a postURL the reply to a GET of that URL is first posted with the load
// (plug-in callbacks); that fetch goes to http and https URLs only and never
// carries this client's tokens, cookies or credentials.
//
// Threads: load() blocks the calling thread (never call it on the main
// thread); the loader's delegate calls, which the container passes on to its
// own delegate, come on the main thread. cancel() is safe from any thread and
// makes a waiting load() return within one loader slice. A container is read
// on the thread that loads it and then read on any thread; object-valued
// fields are replaced atomically, the children as a whole.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/JXCCancellableLoad.h"
#include "core/JXCDataLoader.h"
#include "core/JXCEnums.h"
#include "core/JXCObject.h"
#include "platform/ObserverToken.h"

class JXCDirectoryObject;
class JXCErrorResponse;
class JXCImage;
class JXCNextPageObject;
class JXCPlayerState;
class JXCRootObject;
class JXCBaseObject;
enum class JXCSyncSupportResult : long;
namespace platform {
struct Notification;
}  // namespace platform

#define JXCContainerModel_ATTRIBUTES(A, V)                                   \
  A(MFString, identifier, setIdentifier, "identifier")                       \
  A(MFString, key, setKey, "key")                                            \
  A(MFString, userAgent, setUserAgent, "userAgent")                          \
  A(MFString, httpCookies, setHttpCookies, "httpCookies")                    \
  A(MFString, header, setHeader, "header")                                   \
  A(MFString, message, setMessage, "message")                                \
  A(MFString, mediaTagPrefix, setMediaFlagPrefix, "mediaTagPrefix")          \
  A(std::int32_t, mediaTagVersion, setMediaFlagVersion, "mediaTagVersion")   \
  A(MFString, viewmode, setViewMode, "viewmode")                             \
  A(MFString, content, setContent, "content")                                \
  A(std::int32_t, code, setCode, "code")                                     \
  A(MFString, summary, setSummary, "summary")                                \
  A(MFString, thumb, setThumb, "thumb")                                      \
  A(MFString, art, setArt, "art")                                            \
  A(MFString, theme, setTheme, "theme")                                      \
  A(MFString, studio, setStudio, "studio")                                   \
  A(MFString, contentRating, setContentRating, "contentRating")              \
  A(MFString, parentTitle, setParentTitle, "parentTitle")                    \
  A(std::int32_t, parentIndex, setParentIndex, "parentIndex")                \
  A(MFString, grandparentTitle, setGrandparentTitle, "grandparentTitle")     \
  A(std::int32_t, duration, setDuration, "duration")                         \
  A(std::int32_t, year, setYear, "year")                                     \
  A(std::int32_t, index, setIndex, "index")                                  \
  A(bool, noCache, setNoCache, "noCache")                                    \
  A(bool, noHistory, setNoHistory, "noHistory")                              \
  A(bool, replaceParent, setReplaceParent, "replaceParent")                  \
  A(bool, mixedParents, setMixedParents, "mixedParents")                     \
  A(bool, allowSync, setAllowSync, "allowSync")                              \
  A(MFString, librarySectionUUID, setLibrarySectionUUID, "librarySectionUUID") \
  A(std::int32_t, commandID, setCommandID, "commandID")                      \
  A(bool, disconnected, setDisconnected, "disconnected")                     \
  A(MFString, location, setLocation, "location")                             \
  A(MFString, textFieldContent, setTextFieldContent, "textFieldContent")     \
  A(MFString, textFieldFocused, setTextFieldFocused, "textFieldFocused")     \
  A(bool, textFieldSecure, setTextFieldSecure, "textFieldSecure")

class JXCContainerModel : public JXCObject {
  JXC_MODEL_CLASS(JXCContainerModel, JXCObject, JXCContainerModel_ATTRIBUTES)
};

class JXCContainer : public JXCContainerModel, public JXCCancellableLoad, public JXCDataLoaderDelegate {
  JXC_CLASS(JXCContainer, JXCContainerModel)
 public:
  using Children = std::vector<Ref<JXCObject>>;
  // indexOfObjectWithKey() when no child has the key.
  static constexpr std::int32_t kNotFound = 2147483647;

  // An empty list, tag "MediaContainer", no server or path; never loaded.
  JXCContainer();
  // A list to load from `path` on `server`. The path must be set; a full URL
  // of the server's current base is held as the server-relative path.
  JXCContainer(Ref<JXCServer> server, MFString path, Ref<JXCContainer> parent = nullptr,
               MFString postURL = std::nullopt, MFString postHeaders = std::nullopt);
  ~JXCContainer() override;

  static std::span<const std::string_view> validTags();
  static void registerKeys(platform::KeyTable& table);

  // Empty lists that their creators fill with addObject / setChildren.
  static Ref<JXCContainer> containerWithTitle(std::string title);
  static Ref<JXCContainer> containerWithIdentifier(std::string identifier);
  // The timeline document of a player: its command id, location and text
  // field, and a token-free copy of each of its three timelines. The
  // playback floor installs the maker at start-up
  // (JXCPlayerState::installTimelineDocumentMaker); until then the document
  // is an empty container.
  static Ref<JXCContainer> withPlayerState(const JXCPlayerState& state);
  using PlayerStateDocumentMaker = std::function<Ref<JXCContainer>(const JXCPlayerState&)>;
  static void setPlayerStateDocumentMaker(PlayerStateDocumentMaker maker);

  // Loads the path (blocking) and reads the reply; returns the body when it
  // was read as a document, else null.
  std::shared_ptr<const platform::Bytes> load();
  // Marks the load cancelled and stops its loader; nothing before load().
  void cancel();
  void cancelLoad() override { cancel(); }

  // HTTP status of the last load; 0 when no reply arrived, the load stopped
  // for want of a server or connection, or a 200 reply was cut short.
  std::int32_t status() const { return status_.load(std::memory_order_acquire); }
  void setStatus(std::int32_t status) { status_.store(status, std::memory_order_release); }
  bool loaded() const { return status() == 200; }
  bool loading() const;
  // 100 when loaded, 0 without a loader, else the loader's percentage.
  std::int32_t percentLoaded() const;
  // Items of the whole paged list ("X-Zelk-Container-Total-Size"); 0 when absent.
  std::int32_t totalSize() const { return totalSize_.load(std::memory_order_acquire); }
  void setTotalSize(std::int32_t size) { totalSize_.store(size, std::memory_order_release); }
  bool loadCancelled() const { return loadCancelled_.load(std::memory_order_acquire); }
  // The server gave no request for the last load.
  bool unreachable() const { return unreachable_.load(std::memory_order_acquire); }
  // The loader of the (only) load; stays after the load ended.
  Ref<JXCDataLoader> loader() const;

  // URL whose reply is posted with the load, and the request fields for
  // fetching it ("name=value" pairs joined by "&", values percent-encoded).
  MFString postURL() const;
  void setPostURL(MFString postURL);
  MFString postHeaders() const;
  void setPostHeaders(MFString postHeaders);

  // Receives the loader's calls, passed on by the container (main thread).
  Ref<JXCDataLoaderDelegate> delegate() const;
  void setDelegate(const Ref<JXCDataLoaderDelegate>& delegate);
  void dataLoaderStartedLoading(JXCDataLoader& loader) override;
  void dataLoaderStoppedLoading(JXCDataLoader& loader) override;
  void dataLoaderProgressChanged(JXCDataLoader& loader) override;

  // Parses the bytes and reads the root element; false when they are not
  // XML or the root is neither a list nor "Response".
  bool loadXMLData(std::string_view bytes);
  bool loadXMLData(const platform::Bytes& bytes);
  // Reads a list root element or a "Response" (kept as `error`); false for
  // any other root.
  bool loadXMLElement(xmlNode* root);

  void parseXMLElement(xmlNode* element) override;
  void parseAttributes(MFAttributes& attributes) override;
  JXCXMLNodePtr serialize() const override;
  void writeXML(JXCXMLWriter& writer) const override;

  // The container's own server, else its source's, else its parent's.
  Ref<JXCServer> server() const override;

  Ref<JXCDirectoryObject> source() const;
  void setSource(Ref<JXCDirectoryObject> source);
  Ref<JXCContainer> parent() const;
  void setParent(Ref<JXCContainer> parent);
  // The root set explicitly, else the source when it is a root, else the
  // source's root.
  Ref<JXCRootObject> root() const;
  void setRoot(Ref<JXCRootObject> root);

  // The kind of list, from "viewGroup"; none when absent.
  JXCContainerType type() const { return type_.load(std::memory_order_acquire); }
  void setType(JXCContainerType type) { type_.store(type, std::memory_order_release); }
  std::vector<std::string> titles() const;
  void setTitles(std::vector<std::string> titles);

  // The listed objects in document order (a copy), without the next-page
  // entry and the search entries. A view that shows some of them reads
  // those through childAt / childrenInRange / indexOfChild instead: the
  // list may be replaced (or a window of it replaced in place) on another
  // thread at any time, so no reference into it is handed out, and a copy
  // costs what the list holds.
  Children children() const;
  std::size_t childCount() const;
  // The child at `index`; null past the end. One element, never the list.
  Ref<JXCObject> childAt(std::size_t index) const;
  // Where `child` stands among the children; -1 when it is none of them.
  // Through the key index, then (for children without a unique key) a scan
  // of the list in place.
  long indexOfChild(const Ref<JXCObject>& child) const;
  // Where the children stand that `test` accepts, in order, without a copy
  // of the list. `test` runs under the list's lock: it reads only what a
  // child answers without a lock of its own (its class, scalar attributes).
  std::vector<std::size_t> indexesOfChildrenWhere(const std::function<bool(const JXCObject&)>& test) const;
  // A copy of the children from `location`, at most `length` of them.
  Children childrenInRange(std::size_t location, std::size_t length) const;
  // Replaces the children and rebuilds the key index.
  void setChildren(Children children);
  // Replaces `length` children from `location` by `replacement` (the list
  // grows or shrinks when the counts differ). Entries without a key (the
  // placeholders of a paged list) are replaced where they stand, so a
  // window costs what it replaces, not what the list holds; a range past
  // the end is cut to the list.
  void replaceChildrenInRange(std::size_t location, std::size_t length, const Children& replacement);

  // Changes with every list stored as the children (a load, setChildren,
  // addObject), so a viewer can tell the same list from a new one.
  std::uint64_t childrenGeneration() const { return childrenGeneration_.load(std::memory_order_acquire); }
  // The index letter of each child (JXCContainerItems::sortLetterOf), taken
  // when a load placed the children, while they were new to every thread:
  // an index over a long list reads this, never each child. False (and
  // `letters` untouched) once the children changed since, or one of them
  // was retitled.
  bool sortLetters(std::vector<const std::string*>& letters) const;
  // A child's title or sort title changed: the letters taken at the load
  // no longer hold.
  void forgetSortLetters();
  // Where the preferences entries stand among the children, in order
  // (JXCContainerItems::isSettingsEntry). Noted when the children were
  // stored, so a long list is not read child by child; read from the
  // children in place once they changed since, or one was flagged anew.
  std::vector<std::size_t> indexesOfSettingsEntries() const;
  // A child's "settings" flag changed: the entries noted no longer hold.
  void forgetSettingsEntries();
  // Appends one object, bound to this container and its server.
  void addObject(const Ref<JXCObject>& object);
  // Index of the child with that key; kNotFound when none.
  std::int32_t indexOfObjectWithKey(std::string_view key) const;
  // The child with that key; null when none.
  Ref<JXCObject> childWithKey(std::string_view key) const;

  // The "Response" the server answered instead of a list.
  Ref<JXCErrorResponse> error() const;
  void setError(Ref<JXCErrorResponse> error);
  // The "more" entry of a paged list.
  Ref<JXCNextPageObject> nextPageObject() const;
  void setNextPageObject(Ref<JXCNextPageObject> nextPage);
  // Search entries found among the children; empty when none.
  std::vector<Ref<JXCDirectoryObject>> searchObjects() const;

  // ---- Children, paging and view state (core/JXCContainerChildren.cpp)
  // Both a header and a message are present.
  bool hasMessage() const;
  // The image shown for the list itself: none when the list has a thumb,
  // else the one set here, else the parent's.
  Ref<JXCImage> thumbImage() const;
  void setThumbImage(Ref<JXCImage> image);
  // Whether the children carry thumbnails of their own; computed once per
  // read document and cached (reading a document clears the cache).
  bool hasThumbs();
  void setHasThumbs(bool on) { hasThumbs_.store(on, std::memory_order_release); }
  bool thumbsChecked() const { return thumbsChecked_.load(std::memory_order_acquire); }
  void setThumbsChecked(bool on) { thumbsChecked_.store(on, std::memory_order_release); }
  // Drops the thumbnail images of the children, then those of the lists up
  // the chain of source objects.
  void releaseImages();
  // Drops the images of the children in the index range; indexes past the
  // end are ignored.
  void releaseImagesForChildrenInRange(std::size_t location, std::size_t length);
  // The list's art resolved by its source object; none without a source.
  std::optional<std::string> artURL() const;
  // Display title: the titles joined by " - " (the root's title left out
  // when there are two or more), or "Unknown" without titles. Virtual so
  // that a root document's own "friendlyName" attribute answers for it.
  virtual MFString friendlyName() const;
  JXCSyncSupportResult supportsSync() const;
  // Sets each child's root from the server's library sections (media-server
  // records only).
  void linkObjectsToRoot();
  // Loads the next page and appends its children (blocking: not on the main
  // thread); false when there is no next page, one is loading or has just
  // been appended by another caller, or it did not load.
  bool loadMoreObjects();
  bool appendObjectsFromContainer(const Ref<JXCContainer>& page);
  bool loadingMoreObjects() const { return loadingMoreObjects_.load(std::memory_order_acquire); }
  // Following view-offset changes of the same items elsewhere; off at first.
  bool automaticallyUpdateViewStates() const;
  void setAutomaticallyUpdateViewStates(bool on);
  void otherViewStateDidChange(const platform::Notification& notification);
  // Gives the child with the item's key (same server, another object) the
  // item's view offset without notifying; true when one was updated.
  bool updateViewStateForObjectEqualTo(const Ref<JXCBaseObject>& item);

  // The container itself (objects and containers answer the same question).
  Ref<JXCContainer> container() { return std::static_pointer_cast<JXCContainer>(weak_from_this().lock()); }

 private:
  void addCallbackContent(platform::URLRequest& request, const std::string& callbackURL);
  // Stores a loader of this load, cancelled at once when the load already is.
  void adoptLoader(const Ref<JXCDataLoader>& loader, bool callback);
  void storeChildren(Children children, std::map<std::string, std::int32_t, std::less<>> keys,
                     std::vector<std::size_t> settings, std::vector<const std::string*> letters = {});
  class ChildReader;
  // The class of every child of this list when its path asks for one.
  const JXCClass* childClassForPath() const;
  // The child objects read from a list element's children, in document order.
  Children readChildren(xmlNode* element);
  // Binds the objects read from the list to it and makes them its children,
  // paging and search entries.
  void placeChildren(Children made);

  std::atomic<JXCContainerType> type_{JXCContainerType::none};
  std::vector<std::string> titles_;
  Children children_;
  std::map<std::string, std::int32_t, std::less<>> indexesOfKeys_;
  std::atomic<std::uint64_t> childrenGeneration_{0};
  // Valid while sortLettersGeneration_ is the children's generation.
  std::vector<const std::string*> sortLetters_;
  std::uint64_t sortLettersGeneration_ = ~std::uint64_t(0);
  // Valid while settingsEntriesGeneration_ is the children's generation.
  std::vector<std::size_t> settingsEntries_;
  std::uint64_t settingsEntriesGeneration_ = ~std::uint64_t(0);
  Ref<JXCDirectoryObject> source_;
  Ref<JXCContainer> parent_;
  Ref<JXCRootObject> root_;
  Ref<JXCErrorResponse> error_;
  Ref<JXCNextPageObject> nextPageObject_;
  std::vector<Ref<JXCDirectoryObject>> searchObjects_;

  MFString postURL_;
  MFString postHeaders_;
  WeakRef<JXCDataLoaderDelegate> delegate_;
  std::atomic<std::int32_t> status_{0};
  std::atomic<std::int32_t> totalSize_{0};
  std::atomic<bool> loadCancelled_{false};
  std::atomic<bool> unreachable_{false};
  // Guards the loaders and the in-progress flag, which cancel() reads.
  mutable std::mutex loadMutex_;
  Ref<JXCDataLoader> loader_;
  Ref<JXCDataLoader> callbackLoader_;  // while the callback reply is fetched
  bool loadInProgress_ = false;

  Ref<JXCImage> thumbImage_;
  std::atomic<bool> hasThumbs_{false};
  std::atomic<bool> thumbsChecked_{false};
  std::atomic<bool> loadingMoreObjects_{false};
  // Pages appended by paging; written only by the one appender at a time.
  std::vector<Ref<JXCContainer>> appendedPages_;
  // Guards the view-state switch and its registration.
  mutable std::mutex viewStateMutex_;
  bool automaticallyUpdateViewStates_ = false;
  platform::ObserverToken viewStateObserver_;
};
