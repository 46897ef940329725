// The filter, sort and type selection of one library section (or
// directory) and the paged loading of its content.
//
// Selection: after construction only the type and the remembered key and
// query are known, so the section can be requested as it was left; load()
// (blocking, once per controller) brings the server's filters, sorts and
// fixed views ("statics"). keyAndQueryString() is what the section is
// loaded with: the selected static's key, with the filter, sort and type
// query when enhanced filtering is on. Names and values of that query are
// percent-encoded strictly, so a server-supplied filter name or value
// cannot end a field or add one. It never answers without a key: a
// remembered static the server no longer offers falls back to "all".
//
// Remembered choices: five user-defaults dictionaries keyed by the
// section's unique key, read and written under one class-wide lock, so
// controllers of different sections on different threads never lose each
// other's entries. save() writes nothing for a source without a unique key.
//
// Paging: loadContent() starts a chain of windows of at most 50 positions
// on the background queue. The first window brings the total count and the
// list is filled with placeholders; each later window replaces placeholders
// in place, strictly one after another (requesting a window cancels the one
// in flight). Every chain carries the generation of its loadContent(), and
// a window of an older generation never changes the list nor reaches the
// delegate. A window that fails (the first included) is reported with
// filterControllerDidFailToLoadContentInRange and ends its chain; its
// positions keep their placeholders and a continue request loads them.
// Sections without enhanced filtering and the "synced" and "cloud" views
// load with one request. Under enhanced filtering the chain runs load()
// first, so a remembered view that is gone (a "synced" view without its
// stored copy) opens as "all", never as an empty list.
//
// Threads: every operation may be called from any thread; load(),
// reloadData(), valuesForFilter() and loadSectionIndexes() block on the
// network and never run on the main thread. Delegate calls are made
// asynchronously on the main queue. One state lock per controller guards
// the selection and the window state; it is never held across a request.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/Value.h"

class JXCContainer;
class JXCDirectoryObject;
class JXCFilterController;
class JXCFilterObject;
class JXCFilterTypeObject;
class JXCObject;

// User-defaults keys of the remembered choices, in the order they are written.
inline constexpr std::string_view JXCSavedFilterValuesKey = "JXCSavedFilterValuesKey";
inline constexpr std::string_view JXCCachedDirectoryKeyAndQueryStrings = "JXCCachedDirectoryKeyAndQueryStrings";
inline constexpr std::string_view JXCSelectedFilterStatics = "JXCSelectedFilterStatics";
inline constexpr std::string_view JXCSelectedSorts = "JXCSelectedSorts";
inline constexpr std::string_view JXCSelectedTypes = "JXCSelectedTypes";

// Positions of the shown list.
struct JXCContentRange {
  std::size_t location = 0;
  std::size_t length = 0;
  bool operator==(const JXCContentRange&) const = default;
};

// Every call comes asynchronously on the main queue.
class JXCFilterControllerDelegate {
 public:
  virtual ~JXCFilterControllerDelegate();
  // A load started; the container was emptied.
  virtual void filterControllerDidBeginLoading(JXCFilterController& controller) = 0;
  // The range of `container()` holds loaded objects now (after the first
  // window the container itself is new).
  virtual void filterControllerDidLoadContentInRange(JXCFilterController& controller, JXCContentRange range) = 0;
  // sizesByLetter() is filled.
  virtual void filterControllerDidLoadSectionIndexes(JXCFilterController& controller) = 0;
  // No placeholder is left to load (or the one unpaged request ended).
  virtual void filterControllerDidFinishLoading(JXCFilterController& controller) = 0;
  // The window of `range` (or the unpaged request) did not load; `status`
  // is its HTTP status (0 without an answer). The chain stops here.
  virtual void filterControllerDidFailToLoadContentInRange(JXCFilterController& controller, JXCContentRange range,
                                                           std::int32_t status) = 0;
};

class JXCFilterController : public platform::Object {
 public:
  using Filters = std::vector<Ref<JXCFilterObject>>;
  using Directories = std::vector<Ref<JXCDirectoryObject>>;
  using Types = std::vector<Ref<JXCFilterTypeObject>>;
  using Children = std::vector<Ref<JXCObject>>;
  using SizesByLetter = std::map<std::string, std::int32_t, std::less<>>;

  // Positions of one window at most.
  static constexpr std::size_t kWindowSize = 50;
  // Value lists of episodes and albums are cut to their first entries.
  static constexpr std::size_t kCutValueListSize = 250;

  // Restores the types, the selected type and the remembered key and query
  // of the source; nothing is requested yet.
  explicit JXCFilterController(Ref<JXCDirectoryObject> source);
  ~JXCFilterController() override;

  // Keys of statics not offered under enhanced filtering: "decade",
  // "firstCharacter", "albums", "unwatched".
  static const std::vector<std::string>& secondaryStaticKeys();

  Ref<JXCFilterControllerDelegate> delegate() const;
  void setDelegate(const Ref<JXCFilterControllerDelegate>& delegate);
  Ref<JXCDirectoryObject> source() const { return source_; }

  // ---- Loading the selection (blocking)
  // Filters, sorts and statics once per controller; always true.
  bool load();
  bool loaded() const;
  // Filters and sorts again (both depend on the type).
  void reloadData();
  void loadFilters();
  void loadSorts();
  void loadStatics();

  // ---- The selection
  Types types() const;
  Filters filters() const;
  Directories sorts() const;
  Directories statics() const;
  Directories searches() const;
  Ref<JXCDirectoryObject> selectedStatic() const;
  void setSelectedStatic(Ref<JXCDirectoryObject> selected);
  Ref<JXCDirectoryObject> selectedSort() const;
  void setSelectedSort(Ref<JXCDirectoryObject> selected);
  Ref<JXCFilterTypeObject> selectedType() const;
  void setSelectedType(Ref<JXCFilterTypeObject> selected);
  bool sortAscending() const;
  void setSortAscending(bool ascending);
  std::optional<std::string> cachedKeyAndQueryString() const;

  // The filter must be one of filters() (asserted).
  void clearValuesForFilter(const Ref<JXCFilterObject>& filter);
  // Clears every filter's selection and returns to the title sort, ascending.
  void reset();
  // The values the filter offers under the rest of the selection; nullopt
  // for a foreign filter or a failed request. Blocking.
  std::optional<Children> valuesForFilter(const Ref<JXCFilterObject>& filter);
  // Remembers the selection; the current key and query become the cached one.
  void save();

  // ---- Query and state
  // "type=<value>" while a type other than the first is selected.
  std::optional<std::string> typeArgument() const;
  // Filter query keys to their values (chosen keys joined by ","), "sort"
  // to "<key>:asc|desc" unless title ascending, "type" to a number unless
  // the first type.
  platform::Dictionary queryParameters() const;
  // The parameters as "name=value" pairs joined by "&", names and text
  // values strictly percent-encoded; nullopt when empty.
  static std::optional<std::string> queryText(const platform::Dictionary& parameters);
  // The cached value until load(); after it the selected static's key
  // ("all" when none), with "?" and the query under enhanced filtering.
  std::optional<std::string> keyAndQueryString() const;
  // Index of the first element whose key equals `key`.
  template <class T>
  static std::optional<std::size_t> indexOfObjectWithKey(std::string_view key, const std::vector<Ref<T>>& array) {
    for (std::size_t i = 0; i < array.size(); ++i)
      if (array[i] && keyOf(*array[i]) == key) return i;
    return std::nullopt;
  }
  bool supportsEnhancedFiltering() const;
  bool enhancedFilteringEnabled() const;
  bool modified() const;
  bool filtered() const;
  bool shouldShowSectionIndexes() const;
  // The readable summary of the selection.
  std::string filterName() const;

  // ---- Paged content (search/JXCFilterControllerPaging.cpp)
  // Starts a load of the section as selected; returns at once.
  void loadContent();
  bool usePaging() const;
  // Resumes windowed loading at the offset (enhanced filtering only).
  void continueLoadingContentFromOffset(std::size_t offset);
  void continueLoadingContent();
  // Stops the window in flight and with it the chain.
  void cancel();
  // The letter counts (blocking).
  void loadSectionIndexes();
  void loadContainerFromOffset(std::size_t offset);
  // Requests one window; returns at once.
  void loadContainerFromOffset(std::size_t offset, std::size_t length);
  std::size_t lengthOfUnloadedContentFromOffset(std::size_t offset) const;
  Ref<JXCContainer> container() const;
  Ref<JXCContainer> tempContainer() const;
  std::int32_t lastOffset() const;
  std::optional<SizesByLetter> sizesByLetter() const;

 private:
  static std::optional<std::string> keyOf(const platform::Object& object);
  std::optional<std::string> uniqueKey() const;
  std::string staticKey() const;
  std::optional<std::string> selectedStaticKey() const;
  std::string sectionPathWithComponent(const std::string& component) const;
  Children loadChildren(const std::string& path, bool* ok) const;

  // Paging steps of one chain (generation `generation`).
  void loadContentOfGeneration(std::uint64_t generation);
  void loadUnpaged(std::uint64_t generation);
  void loadSectionIndexesOfGeneration(std::uint64_t generation);
  // `cancels`: the cancel count the request was scheduled under; a cancel
  // since then drops it.
  void requestWindow(std::size_t offset, std::size_t length, std::uint64_t generation, std::uint64_t cancels);
  void requestWindowInBackground(std::size_t offset, std::optional<std::size_t> length, std::uint64_t generation,
                                 std::uint64_t cancels);
  void completeWindow(const Ref<JXCContainer>& window, const std::string& basePath, std::size_t offset,
                      std::size_t length, const Ref<JXCContainer>& target, std::uint64_t generation);
  bool currentGeneration(std::uint64_t generation) const;
  // Delegate calls on the main queue, dropped when the chain is outdated.
  void tellDelegate(std::uint64_t generation, std::function<void(JXCFilterControllerDelegate&, JXCFilterController&)> call);

  const Ref<JXCDirectoryObject> source_;
  std::mutex loadMutex_;  // makes load() run once
  // The state lock: selection and window state; never held across a request.
  mutable std::recursive_mutex mutex_;
  WeakRef<JXCFilterControllerDelegate> delegate_;
  bool loaded_ = false;
  Types types_;
  Filters filters_;
  Directories sorts_;
  Directories statics_;
  Directories searches_;
  Ref<JXCDirectoryObject> selectedStatic_;
  Ref<JXCDirectoryObject> selectedSort_;
  Ref<JXCFilterTypeObject> selectedType_;
  bool sortAscending_ = true;
  std::optional<std::string> cachedKeyAndQueryString_;

  Ref<JXCContainer> container_;
  Ref<JXCContainer> tempContainer_;
  std::int32_t lastOffset_ = 0;
  std::optional<SizesByLetter> sizesByLetter_;
  std::uint64_t generation_ = 0;
  std::atomic<std::uint64_t> cancels_{0};
};
