// What a list asks of the objects it holds: binding a child to its list,
// the paging and search entries, keys, thumbnails, the source object it was
// opened from and its root, and view states. The item classes live on the
// model floor, which installs their answers at start-up
// (registerModelElementClasses(), called by registerSubsystems()); until
// then a list holds plain objects: no keys, no paging or search entries, no
// source or root answers. Callable from any thread.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/JXCEnums.h"
#include "core/JXCObject.h"
#include "platform/Ref.h"

class JXCBaseObject;
class JXCContainer;
class JXCDirectoryObject;
class JXCNextPageObject;
class JXCRootObject;
enum class JXCSyncSupportResult : long;

class JXCContainerItems {
 public:
  virtual ~JXCContainerItems();

  // The class of the children of the library-section list; null leaves the
  // choice to the element factory.
  virtual const JXCClass* librarySectionClass() = 0;

  // Where a child read from a list document goes: the paging entry, a
  // search entry (given the list's path) or a child under its key.
  struct Placement {
    Ref<JXCNextPageObject> nextPage;
    Ref<JXCDirectoryObject> search;
    MFString key;
  };
  // Binds the child to `list` and says where it goes.
  virtual Placement placeChild(const Ref<JXCObject>& child, const Ref<JXCContainer>& list,
                               const MFString& listPath) = 0;
  // Binds an object added to `list` (what it takes from its old list first).
  virtual void adoptChild(const Ref<JXCObject>& child, const Ref<JXCContainer>& list) = 0;
  // The key a list finds the child by; nullopt for a plain object.
  virtual MFString keyOf(const JXCObject& child) = 0;
  // The index letter the child's sort title files under (a text of
  // platform::text::IndexedCollation, which lives as long as the process);
  // null for a child without a sort title.
  virtual const std::string* sortLetterOf(const JXCObject& child) = 0;
  // The child is a preferences entry (a directory flagged "settings"). Read
  // under the list's lock: it asks only the child's class and flags.
  virtual bool isSettingsEntry(const JXCObject& child) = 0;

  // The source object's server, root (the source itself when it is one),
  // list and resolved art URL.
  virtual Ref<JXCServer> serverOf(const Ref<JXCDirectoryObject>& source) = 0;
  virtual Ref<JXCRootObject> rootOf(const Ref<JXCDirectoryObject>& source) = 0;
  virtual Ref<JXCContainer> containerOf(const Ref<JXCDirectoryObject>& source) = 0;
  virtual std::optional<std::string> URLForRelativePath(const Ref<JXCDirectoryObject>& source,
                                                        const MFString& relativePath) = 0;
  // The root's title.
  virtual MFString titleOf(const Ref<JXCRootObject>& root) = 0;
  // What the root says of syncing a list below it: noLibraryUUID for a
  // library section without a UUID, else nullopt.
  virtual std::optional<JXCSyncSupportResult> rootSyncSupport(const Ref<JXCRootObject>& root) = 0;
  // The root is a channel (its lists carry no library section).
  virtual bool isChannel(const Ref<JXCRootObject>& root) = 0;
  // Gives each child whose section ID matches one of `sections` that section
  // as its root.
  virtual void linkToRoots(const std::vector<Ref<JXCObject>>& children, const std::vector<Ref<JXCObject>>& sections) = 0;

  // The children carry thumbnails of their own (the list's rule; computed,
  // not cached).
  virtual bool childrenHaveThumbs(const JXCContainer& list) = 0;
  // Drops the child's thumbnail image.
  virtual void releaseImage(const Ref<JXCObject>& child) = 0;

  // The paging entry's lock (one page is appended at a time) and path.
  virtual std::recursive_mutex& pageLock(const Ref<JXCNextPageObject>& entry) = 0;
  virtual MFString pathOf(const Ref<JXCNextPageObject>& entry) = 0;
  // The list of the next page (not loaded yet); null when none is given.
  virtual Ref<JXCContainer> pageContainer(const Ref<JXCServer>& server, std::string_view path,
                                          const Ref<JXCContainer>& list) = 0;

  // The notice posted when an item's view offset changes (object: the item).
  virtual std::string_view viewOffsetDidChangeNotification() = 0;
  // The object of that notice as an item; null for anything else.
  virtual Ref<JXCBaseObject> itemOf(const Ref<platform::Object>& object) = 0;
  // Gives the list's child with the item's key (same server, another object)
  // the item's view offset without notifying; true when one was updated.
  virtual bool updateViewState(const JXCContainer& list, const Ref<JXCBaseObject>& item) = 0;

  static void install(Ref<JXCContainerItems> items);
  // The installed answers (never null).
  static Ref<JXCContainerItems> current();
};
