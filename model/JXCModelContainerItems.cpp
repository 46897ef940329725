// The model's answers to what a list asks of its items (core/JXCContainerItems.h).
#include "platform/text/IndexedCollation.h"
#include "model/JXCModelContainerItems.h"

#include <cerrno>
#include <cstdlib>

#include "core/JXCContainer.h"
#include "core/JXCContainerItems.h"
#include "model/JXCBaseObject.h"
#include "model/JXCChannelObject.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCImage.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCMediaObject.h"
#include "model/JXCModelServices.h"
#include "model/JXCNextPageObject.h"
#include "model/JXCRootObject.h"
#include "platform/Text.h"
#include "servers/JXCServer.h"

namespace {

// The size test comes first because the unsigned subtraction would wrap round for a suffix longer
// than the text.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The last component of a path, trailing slashes ignored ("/a/b/" gives "b").
std::string_view lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // The loop above stops at one character, so "/" arrives here intact; without this line the
  // substring after its slash would be empty.
  if (path == "/") return path;
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Leading blanks, a sign, digits; 0 when there are none.
long long integerValue(std::string_view text) {
  // strtoll needs a terminating zero, which a string_view does not promise, hence the copy.
  std::string copy(text);
  errno = 0;
  // Parsing stops at the first non-digit, so "12abc" gives 12; a number out of range is clamped to
  // the nearest long long limit.
  return std::strtoll(copy.c_str(), nullptr, 10);
}

// A list whose items are folders of the library plug-in's folder view.
bool isFolderPath(const MFString& path) {
  // Accepts "/x/folder" and "/x/folder?parent=5" but not "/x/folders", because the word must end
  // the path or be followed by a query.
  return path && (endsWith(*path, "/folder") || path->find("/folder?") != std::string::npos);
}

// Bridges the core list code, which knows its items just as JXCObject, to the model classes. It
// holds no state of its own: each answer comes from casting the argument and asking the object,
// and a child of an unsuitable class gives an empty, null or false answer or is skipped.
class ModelItems final : public JXCContainerItems {
 public:
  const JXCClass* librarySectionClass() override { return &JXCLibrarySectionObject::staticClass(); }

  // Decides where a newly read child belongs. At most one of nextPage, search and key is filled
  // in, and a child that is no JXCBaseObject gives an empty placement.
  Placement placeChild(const Ref<JXCObject>& child, const Ref<JXCContainer>& list, const MFString& listPath) override {
    Placement placed;
    auto item = std::dynamic_pointer_cast<JXCBaseObject>(child);
    if (!item) return placed;
    // Set before the class tests, so that the "more" and search entries returned early know their
    // list too.
    item->setContainer(list);
    if (auto more = std::dynamic_pointer_cast<JXCNextPageObject>(item)) {
      placed.nextPage = std::move(more);
      return placed;
    }
    auto directory = std::dynamic_pointer_cast<JXCDirectoryObject>(item);
    // A search directory is set apart only when it comes from the library plug-in or carries a
    // term. Any other one falls through and is placed by its key like an ordinary child.
    if (directory && directory->search() &&
        (directory->identifier() == JXCLibraryPluginIdentifier || directory->term())) {
      directory->setContainerPath(listPath);
      placed.search = std::move(directory);
      return placed;
    }
    placed.key = item->key();
    return placed;
  }

  void adoptChild(const Ref<JXCObject>& child, const Ref<JXCContainer>& list) override {
    if (auto item = std::dynamic_pointer_cast<JXCBaseObject>(child)) {
      // Resolved while the object still answers through its old list.
      item->provider();
      item->setContainer(list);
    }
  }

  const std::string* sortLetterOf(const JXCObject& child) override {
    auto item = dynamic_cast<const JXCBaseObject*>(&child);
    const MFString title = item ? item->titleSort() : std::nullopt;
    // Null stands for no letter: the child is no JXCBaseObject, or its sort title is missing or
    // empty.
    return title && !title->empty() ? &platform::text::IndexedCollation::sectionTitleForSortTitle(*title) : nullptr;
  }

  bool isSettingsEntry(const JXCObject& child) override {
    auto* directory = dynamic_cast<const JXCDirectoryObject*>(&child);
    return directory && directory->isDirectory() && directory->settings();
  }

  MFString keyOf(const JXCObject& child) override {
    auto item = dynamic_cast<const JXCBaseObject*>(&child);
    return item ? item->key() : std::nullopt;
  }

  Ref<JXCServer> serverOf(const Ref<JXCDirectoryObject>& source) override { return source->server(); }

  Ref<JXCRootObject> rootOf(const Ref<JXCDirectoryObject>& source) override {
    // A source that is itself a root answers for itself; only other directories are asked for the
    // root they are linked to.
    if (auto asRoot = std::dynamic_pointer_cast<JXCRootObject>(source)) return asRoot;
    return source->root();
  }

  Ref<JXCContainer> containerOf(const Ref<JXCDirectoryObject>& source) override { return source->container(); }

  std::optional<std::string> URLForRelativePath(const Ref<JXCDirectoryObject>& source,
                                                const MFString& relativePath) override {
    return source->URLForRelativePath(relativePath);
  }

  MFString titleOf(const Ref<JXCRootObject>& root) override { return root->title(); }

  std::optional<JXCSyncSupportResult> rootSyncSupport(const Ref<JXCRootObject>& root) override {
    // Only a library section lacking a uuid gets a verdict here; nullopt means this check has
    // nothing to say about the root.
    if (auto section = std::dynamic_pointer_cast<JXCLibrarySectionObject>(root); section && !section->uuid())
      return JXCSyncSupportResult::noLibraryUUID;
    return std::nullopt;
  }

  bool isChannel(const Ref<JXCRootObject>& root) override {
    return std::dynamic_pointer_cast<JXCChannelObject>(root) != nullptr;
  }

  // Links each child to the section whose key ends in the child's section number: a key of
  // "/library/sections/3/" has the last component "3" and so matches a librarySectionID of 3. The
  // first matching section wins, and a child without a match keeps the root it had.
  void linkToRoots(const std::vector<Ref<JXCObject>>& children, const std::vector<Ref<JXCObject>>& sections) override {
    for (const auto& child : children) {
      auto item = std::dynamic_pointer_cast<JXCBaseObject>(child);
      if (!item) continue;
      const std::int32_t sectionID = item->librarySectionID();
      // A key without leading digits parses as 0, so an item numbered 0 would otherwise be linked
      // to such a section by accident.
      if (sectionID <= 0) continue;
      for (const auto& entry : sections) {
        auto section = std::dynamic_pointer_cast<JXCRootObject>(entry);
        if (!section) continue;
        MFString sectionKey = section->key();
        if (sectionKey && integerValue(lastPathComponent(*sectionKey)) == sectionID) {
          item->setRoot(section);
          break;
        }
      }
    }
  }

  // Tells whether thumbs are worth showing for a list. A first item of an artwork-bearing kind
  // with a thumb settles it at once; otherwise the thumbs must differ from each other, since one
  // picture repeated on every row tells the user nothing. Folder lists of the library need just
  // one item with a thumb.
  bool childrenHaveThumbs(const JXCContainer& container) override {
    const bool libraryList = container.identifier() == JXCLibraryPluginIdentifier;
    const JXCContainer::Children list = container.children();
    if (!list.empty()) {
      if (auto first = std::dynamic_pointer_cast<JXCBaseObject>(list.front())) {
        const bool showsArtwork = (first->isDirectory() && first->type() != JXCObjectType::directory) ||
                                  first->mediaType() == JXCPlayQueueMediaType::video ||
                                  std::dynamic_pointer_cast<JXCChannelObject>(first) != nullptr;
        if (showsArtwork && first->thumb()) return true;
      }
    }
    // Fewer than two children cannot have differing thumbs. Library lists go on regardless,
    // because a folder list can succeed with a single child.
    if (list.size() < 2 && !libraryList) return false;
    const bool folderList = libraryList && isFolderPath(container.path());
    std::optional<std::string> firstThumb;
    for (const auto& child : list) {
      auto item = std::dynamic_pointer_cast<JXCBaseObject>(child);
      if (!item) continue;
      // Search and settings entries are left out, so their icons cannot count as a difference
      // between the real items.
      if (auto directory = std::dynamic_pointer_cast<JXCDirectoryObject>(item);
          directory && (directory->search() || directory->settings()))
        continue;
      if (!item->hasObjectThumb()) continue;
      if (folderList) return true;
      // Compared in lower case, so "/A.png" and "/a.png" count as one picture. Thumbs "/a", "/a",
      // "/b" give true at the third child; "/a", "/a" run to the end and give false.
      std::string thumbPath = platform::text::lower(item->thumb().value_or(std::string()));
      if (!firstThumb) {
        firstThumb = std::move(thumbPath);
      } else if (thumbPath != *firstThumb) {
        return true;
      }
    }
    return false;
  }

  void releaseImage(const Ref<JXCObject>& child) override {
    if (auto item = std::dynamic_pointer_cast<JXCBaseObject>(child)) item->setThumbImage(nullptr);
  }

  std::recursive_mutex& pageLock(const Ref<JXCNextPageObject>& entry) override { return entry->pageLock(); }
  MFString pathOf(const Ref<JXCNextPageObject>& entry) override { return entry->path(); }

  Ref<JXCContainer> pageContainer(const Ref<JXCServer>& server, std::string_view path,
                                  const Ref<JXCContainer>& list) override {
    // The current services are never null, but the container they return is while the default
    // services are still in place.
    return JXCModelServices::current()->containerForServer(server, path, list);
  }

  std::string_view viewOffsetDidChangeNotification() override { return JXCMediaObjectViewOffsetDidChange; }

  Ref<JXCBaseObject> itemOf(const Ref<platform::Object>& object) override {
    return std::dynamic_pointer_cast<JXCBaseObject>(object);
  }

  // Carries a changed view offset over to this list's own copy of the same media item. True means
  // that a separate copy was found and updated; each failed test returns false and leaves the list
  // untouched.
  bool updateViewState(const JXCContainer& list, const Ref<JXCBaseObject>& item) override {
    if (!item || !item->isMedia()) return false;
    auto changed = std::dynamic_pointer_cast<JXCMediaObject>(item);
    MFString key = item->key();
    if (!changed || !key) return false;
    auto copy = std::dynamic_pointer_cast<JXCMediaObject>(list.childWithKey(*key));
    // When the list holds the very object that changed, its offset is already right and there is
    // nothing to copy.
    if (!copy || !copy->isMedia() || copy == changed) return false;
    Ref<JXCServer> childServer = copy->server();
    Ref<JXCServer> itemServer = item->server();
    // The lookup went by key alone, and different servers can use the same key for different
    // media, so both servers must be known and equal.
    if (!childServer || !itemServer || !childServer->isEqual(itemServer.get())) return false;
    // Without notifying: the other lists follow the original change, not this copy.
    copy->setViewOffset(changed->viewOffset(), false);
    return true;
  }
};

}  // namespace

// Has to run before a list can get the model's answers; registerModelElementClasses() does it
// first.
void installModelContainerItems() { JXCContainerItems::install(makeRef<ModelItems>()); }
