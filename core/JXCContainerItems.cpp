/*
 * Holds the one object that answers a list's questions about the items in it, and a stand-by
 * answerer used until another is installed. JXCContainer fetches it through current() for each
 * task and acts on what it returns. The stand-by gives empty, null or false answers, which the
 * lists take as no key, no source and nothing to update. install() swaps the answerer for the
 * whole process.
 */
#include "core/JXCContainerItems.h"

#include "core/JXCContainer.h"
#include "platform/Guarded.h"

namespace {

// Plain objects only: what a list holds before the model floor is installed.
class NoItems final : public JXCContainerItems {
 public:
  const JXCClass* librarySectionClass() override { return nullptr; }
  Placement placeChild(const Ref<JXCObject>&, const Ref<JXCContainer>&, const MFString&) override { return {}; }
  void adoptChild(const Ref<JXCObject>&, const Ref<JXCContainer>&) override {}
  MFString keyOf(const JXCObject&) override { return std::nullopt; }
  const std::string* sortLetterOf(const JXCObject&) override { return nullptr; }
  bool isSettingsEntry(const JXCObject&) override { return false; }
  Ref<JXCServer> serverOf(const Ref<JXCDirectoryObject>&) override { return nullptr; }
  Ref<JXCRootObject> rootOf(const Ref<JXCDirectoryObject>&) override { return nullptr; }
  Ref<JXCContainer> containerOf(const Ref<JXCDirectoryObject>&) override { return nullptr; }
  std::optional<std::string> URLForRelativePath(const Ref<JXCDirectoryObject>&, const MFString&) override {
    return std::nullopt;
  }
  MFString titleOf(const Ref<JXCRootObject>&) override { return std::nullopt; }
  std::optional<JXCSyncSupportResult> rootSyncSupport(const Ref<JXCRootObject>&) override { return std::nullopt; }
  // With false here, a list on a server that syncs by library section, and that has no section
  // UUID, reports notAllowed.
  bool isChannel(const Ref<JXCRootObject>&) override { return false; }
  void linkToRoots(const std::vector<Ref<JXCObject>>&, const std::vector<Ref<JXCObject>>&) override {}
  bool childrenHaveThumbs(const JXCContainer&) override { return false; }
  void releaseImage(const Ref<JXCObject>&) override {}
  // All paging entries share this one lock. It has to be recursive: loadMoreObjects() holds it
  // while appendObjectsFromContainer() takes it again on the same thread. It is never destroyed,
  // so the reference stays valid.
  std::recursive_mutex& pageLock(const Ref<JXCNextPageObject>&) override {
    static auto* lock = new std::recursive_mutex;
    return *lock;
  }
  MFString pathOf(const Ref<JXCNextPageObject>&) override { return std::nullopt; }
  Ref<JXCContainer> pageContainer(const Ref<JXCServer>&, std::string_view, const Ref<JXCContainer>&) override {
    return nullptr;
  }
  // A list registers its observer under the name given at that moment, so this has to be usable
  // before install().
  std::string_view viewOffsetDidChangeNotification() override { return "JXCMediaObjectViewOffsetDidChange"; }
  Ref<JXCBaseObject> itemOf(const Ref<platform::Object>&) override { return nullptr; }
  bool updateViewState(const JXCContainer&, const Ref<JXCBaseObject>&) override { return false; }
};

platform::Guarded<Ref<JXCContainerItems>>& installedContainerItems() {
  // Built on first use and never freed, so it can be reached during static initialisation and at
  // exit.
  static auto* i = new platform::Guarded<Ref<JXCContainerItems>>(makeRef<NoItems>());
  return *i;
}

}  // namespace

JXCContainerItems::~JXCContainerItems() = default;

void JXCContainerItems::install(Ref<JXCContainerItems> items) {
  // Ignoring null keeps current() from ever returning null.
  if (!items) return;
  installedContainerItems().set(std::move(items));
}

Ref<JXCContainerItems> JXCContainerItems::current() {
  return installedContainerItems().get();
}
