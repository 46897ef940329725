/*
 * Decides how a container's items are laid out and where an alphabetical index jumps to in that
 * layout. JXCatalogViewStyleForContainer picks a style from the container's type, view mode,
 * source, contents and path, and may rewrite the type on the way; JXCatalogState keeps a style and
 * a section table under one mutex. The section functions turn letter counts or sorted letters into
 * rows per section and a map from index title to section; an empty optional means there is no
 * index to show.
 */
#include "ui/browse/JXCatalogState.h"

#include <algorithm>

#include "core/JXCContainer.h"
#include "model/JXCBaseObject.h"
#include "model/JXCDirectoryObject.h"
#include "platform/text/IndexedCollation.h"
#include "servers/JXMyZelkServerConfig.h"
#include "ui/objectviews/JXCardObjectView.h"
#include "ui/objectviews/JXFolderListObjectView.h"
#include "ui/objectviews/JXIconObjectView.h"
#include "ui/objectviews/JXListObjectView.h"
#include "ui/objectviews/JXMixedMediaIconObjectView.h"
#include "ui/objectviews/JXPaneObjectView.h"

JXObjectViewClass JXCatalogObjectViewClass(JXCatalogViewStyle style) {
  switch (style) {
    case JXCatalogViewStyle::icon: return JXObjectViewClass::of<JXIconObjectView>();
    case JXCatalogViewStyle::card: return JXObjectViewClass::of<JXCardObjectView>();
    case JXCatalogViewStyle::pane: return JXObjectViewClass::of<JXPaneObjectView>();
    case JXCatalogViewStyle::folderList: return JXObjectViewClass::of<JXFolderListObjectView>();
    case JXCatalogViewStyle::mixedMediaIcon: return JXObjectViewClass::of<JXMixedMediaIconObjectView>();
    // The list style, like a value outside the enumeration, ends at the return below the switch.
    case JXCatalogViewStyle::list: break;
  }
  return JXObjectViewClass::of<JXListObjectView>();
}

JXCatalogState::JXCatalogState() = default;

JXCatalogViewStyle JXCatalogState::style() const {
  std::lock_guard lock(mutex_);
  return style_;
}

JXObjectViewClass JXCatalogState::objectViewClass() const { return JXCatalogObjectViewClass(style()); }

void JXCatalogState::setStyle(JXCatalogViewStyle style) {
  std::lock_guard lock(mutex_);
  style_ = style;
}

std::shared_ptr<const JXCatalogSections> JXCatalogState::sections() const {
  std::lock_guard lock(mutex_);
  return sections_;
}

void JXCatalogState::setSections(std::optional<JXCatalogSections> sections) {
  std::shared_ptr<const JXCatalogSections> made;
  if (sections) made = std::make_shared<const JXCatalogSections>(std::move(*sections));
  std::lock_guard lock(mutex_);
  // The old table goes into made, which is declared before the lock and so destroyed after it:
  // freeing a table does not hold the mutex, and readers that already have it keep it alive.
  sections_.swap(made);
}

namespace {

using Kind = JXCContainerType;

bool startsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Rule f: titles of more than 20 characters (not bytes), or summaries on every item, read better as a list.
bool itemsReadAsList(const JXCContainer& container) {
  const auto children = container.children();
  // An empty container starts as false and so does not read as a list. A child of another class
  // rules out the summary test, but a long title after it still counts.
  bool allSummaries = !children.empty();
  for (const auto& child : children) {
    auto item = std::dynamic_pointer_cast<JXCBaseObject>(child);
    if (!item) {
      allSummaries = false;
      continue;
    }
    if (const auto title = item->title()) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: 20 two-byte
      // letters take 40 bytes but give 20, which is not over the limit.
      const auto length = std::count_if(title->begin(), title->end(), [](char c) { return (c & 0xC0) != 0x80; });
      if (length > 20) return true;
    }
    if (!item->summary() || item->summary()->empty()) allSummaries = false;
  }
  return allSummaries;
}

// The first matching test wins, so the order matters: an album is settled before the view mode is
// read, and the fixed list and card types before thumbnails are asked for. Only a container with
// thumbnails that no rule claims is judged by its items.
JXCatalogViewStyle kindStyle(JXCContainer& container, bool albumsFilter) {
  if (albumsFilter) {
    // This changes the caller's container, so its type stays album after the call.
    container.setType(Kind::album);
    return JXCatalogViewStyle::icon;
  }
  const Kind kind = container.type();
  if (kind == Kind::album) return JXCatalogViewStyle::icon;
  const std::string mode = container.viewmode().value_or("");
  const auto source = container.source();
  if (mode == "65586" || (source && source->type() == JXCObjectType::playlist) || kind == Kind::playlist ||
      kind == Kind::genre || kind == Kind::secondary || kind == Kind::track || kind == Kind::video)
    return JXCatalogViewStyle::list;
  if (kind == Kind::movie || kind == Kind::episode || kind == Kind::show || kind == Kind::artist)
    return JXCatalogViewStyle::card;
  const bool thumbs = container.hasThumbs();
  if ((mode == "131123" || mode == "458809" || kind == Kind::photo) && thumbs) return JXCatalogViewStyle::pane;
  if (!thumbs) return JXCatalogViewStyle::list;
  if (mode == "65592") return JXCatalogViewStyle::card;
  if (kind == Kind::season || kind == Kind::album) return JXCatalogViewStyle::icon;
  return itemsReadAsList(container) ? JXCatalogViewStyle::list : JXCatalogViewStyle::icon;
}

}  // namespace

JXCatalogViewStyle JXCatalogViewStyleForContainer(JXCContainer& container, bool albumsFilter) {
  // The path rules run after kindStyle and overrule it, including an album type it has just
  // written. A path such as "/library/sections/2/folder" ends as folderList whatever the type.
  JXCatalogViewStyle style = kindStyle(container, albumsFilter);
  const std::string path = container.path().value_or("");
  const auto server = container.server();
  if (startsWith(path, "/playlists") && server && server == std::static_pointer_cast<JXCServer>(JXMyZelkServerConfig::sharedInstance())) {
    container.setType(Kind::episode);
    style = JXCatalogViewStyle::card;
  }
  if (startsWith(path, "/library/sections") &&
      (endsWith(path, "/folder") || path.find("/folder?parent=") != std::string::npos))
    style = JXCatalogViewStyle::folderList;
  return style;
}

// Letters share a section until more than one row's worth of items has gathered. With 4 columns
// and sizes A 3, B 6, C 1: A and B map to section 0, where 9 items close 2 rows and leave 1 over;
// C maps to section 1, whose 2 items make the final row. The row counts are 2 and 1.
std::optional<JXCatalogSections> JXCatalogSectionsForLetterSizes(const std::map<std::string, int, std::less<>>& sizes,
                                                                 long columns, std::vector<std::string>& titles) {
  titles.clear();
  for (const auto& [letter, size] : sizes) titles.push_back(letter);  // the map sorts by plain comparison
  columns = std::max(columns, 1L);
  JXCatalogSections out;
  long running = 0;
  long section = 0;
  for (const auto& title : titles) {
    out.sectionInfo[title] = section;
    running += std::max(0, sizes.find(title)->second);
    if (running > columns) {
      const long rows = running / columns;
      out.rowCounts.push_back(rows);
      running -= rows * columns;
      ++section;
    }
  }
  // After each letter running is at most columns, so a single row holds whatever is left.
  if (running > 0) out.rowCounts.push_back(1);
  // Nothing but empty letters gives no rows; leaving here also keeps last from becoming -1.
  if (out.rowCounts.empty()) return std::nullopt;
  // Letters after the last section (size 0, nothing left over) jump to the last one.
  const long last = long(out.rowCounts.size()) - 1;
  for (auto& [title, s] : out.sectionInfo) s = std::min(s, last);
  return out;
}

std::optional<JXCatalogSections> JXCatalogSectionsForSortTitles(const std::vector<std::string>& sortTitles,
                                                                long columns,
                                                                const std::vector<std::string>& indexTitles) {
  if (sortTitles.size() <= 20) return std::nullopt;
  std::vector<const std::string*> letters;
  letters.reserve(sortTitles.size());
  for (const auto& title : sortTitles) {
    if (title.empty()) return std::nullopt;  // its letter key is empty too
    // Only the address is kept, so the collation's string must outlive the call below. Equal
    // addresses are also what lets that call skip quickly through a run of one letter.
    letters.push_back(&platform::text::IndexedCollation::sectionTitleForSortTitle(title));
  }
  return JXCatalogSectionsForLetters(letters, columns, indexTitles);
}

// Expects the letters in the order of indexTitles, because p only moves forward. With titles A, B,
// C, the letters A, C, B fail at B: p is already past it, runs to the end, and the result is
// nullopt.
std::optional<JXCatalogSections> JXCatalogSectionsForLetters(const std::vector<const std::string*>& letters,
                                                             long columns,
                                                             const std::vector<std::string>& indexTitles) {
  if (letters.size() <= 20) return std::nullopt;
  columns = std::max(columns, 1L);
  JXCatalogSections out;
  std::size_t p = 0;
  long lastMatch = -1;
  long sectionCount = 0;
  long column = -1;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    // column starts at -1, so the first item lands in column 0; reaching column 0 again means a
    // new row has begun.
    column = column + 1 == columns ? 0 : column + 1;
    // A run of one letter: the same text, so the same section (its one title).
    if (i > 0 && letters[i] && letters[i] == letters[i - 1]) {
      if (column == 0) ++out.rowCounts.back();
      continue;
    }
    if (!letters[i]) return std::nullopt;
    const std::string& letter = *letters[i];
    while (p < indexTitles.size() && indexTitles[p] != letter) ++p;
    if (p == indexTitles.size()) return std::nullopt;
    const std::string& title = indexTitles[p];
    // The title of the previous item already has its section.
    const bool opens = long(p) != lastMatch && !out.sectionInfo.contains(title);
    lastMatch = long(p);
    if (opens) {
      ++sectionCount;
      // A section that opens in mid-row takes that row over from the one before, so the counts
      // still add up to the real number of rows. With 4 columns, 10 A and 14 B: A has counted 3
      // rows when B opens in column 2, which makes it 2 and 1; B then grows to 4, and 2 + 4 = 24 /
      // 4. A letter lying wholly within a shared row can end with 0 rows.
      if (column > 0 && !out.rowCounts.empty() && out.rowCounts.back() > 0) --out.rowCounts.back();
      out.rowCounts.push_back(1);
      out.sectionInfo[title] = long(out.rowCounts.size()) - 1;
    } else if (column == 0) {
      ++out.rowCounts.back();
    }
  }
  // With a single section there is nothing to jump between.
  if (sectionCount == 1) return std::nullopt;
  return out;
}
