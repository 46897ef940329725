// The layout of a catalog table: the object-view class ("view style") a
// container is shown with, and its letter sections (the grid rows of each
// letter and the letter each index title jumps to).
//
// Threads: JXCatalogState's accessors are safe from any thread (a table
// that lays out while a formatting runs sees the old or the new value);
// the free functions are pure apart from the container kinds rules a and h
// store on the container.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Ref.h"
#include "ui/objectviews/JXColumnTableViewCell.h"

class JXCContainer;

enum class JXCatalogViewStyle { list, icon, card, pane, folderList, mixedMediaIcon };

// The layout class of a style.
JXObjectViewClass JXCatalogObjectViewClass(JXCatalogViewStyle style);

// Grid rows per letter section and the section of each letter.
struct JXCatalogSections {
  std::map<std::string, long, std::less<>> sectionInfo;
  std::vector<long> rowCounts;
  bool operator==(const JXCatalogSections&) const = default;
};

class JXCatalogState {
 public:
  JXCatalogState();
  JXCatalogViewStyle style() const;
  JXObjectViewClass objectViewClass() const;
  void setStyle(JXCatalogViewStyle style);
  // Absent when the table has no letter sections. Shared and never
  // changed once set: the table asks for them for every row it measures.
  std::shared_ptr<const JXCatalogSections> sections() const;
  void setSections(std::optional<JXCatalogSections> sections);

 private:
  mutable std::mutex mutex_;
  JXCatalogViewStyle style_ = JXCatalogViewStyle::list;
  std::shared_ptr<const JXCatalogSections> sections_;
};

// The style of a container. `albumsFilter`: the screen filters a library
// section by its albums type. Rules a and h also set the container's kind
// (album, episode).
JXCatalogViewStyle JXCatalogViewStyleForContainer(JXCContainer& container, bool albumsFilter);

// Sections from a filter controller's item counts per letter; the letters
// sorted by plain comparison go to `titles`. Absent when no row results.
std::optional<JXCatalogSections> JXCatalogSectionsForLetterSizes(const std::map<std::string, int, std::less<>>& sizes,
                                                                 long columns, std::vector<std::string>& titles);

// Sections from the sort titles of the items in their order against the
// index titles ("#" first). Absent with 20 items or fewer, with a single
// letter, or when an item's sort title is empty or out of title order.
std::optional<JXCatalogSections> JXCatalogSectionsForSortTitles(const std::vector<std::string>& sortTitles,
                                                                long columns,
                                                                const std::vector<std::string>& indexTitles);
// The same from each item's letter (IndexedCollation::sectionTitleForSortTitle
// of its sort title; null for an empty sort title).
std::optional<JXCatalogSections> JXCatalogSectionsForLetters(const std::vector<const std::string*>& letters,
                                                             long columns,
                                                             const std::vector<std::string>& indexTitles);
