// The play-queue screen following its queue: the now-playing mark, the
// window diff after a server refresh, the full reload, becoming active.
#include <optional>
#include <set>
#include <vector>

#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "model/JXCMediaObject.h"
#include "platform/RunLoop.h"
#include "playback/JXCPlayer.h"
#include "playqueues/JXCPlayQueue.h"
#include "playqueues/JXPlayQueueManager.h"
#include "ui/queue/JXPlayQueueTableViewController.h"

using namespace platform::ui;

namespace {
constexpr double kSettleDelay = 0.4;

void after(double seconds, std::function<void()> work) {
  platform::DispatchQueue::main().after(platform::Seconds(seconds), std::move(work));
}

bool sameItems(const JXPlayQueueTableViewController::Section& a, const JXPlayQueueTableViewController::Section& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (!a[i] || !b[i] || !a[i]->isEqual(b[i].get())) return false;
  }
  return true;
}

// The now-playing row to the top, animated, when the table still has it.
void scrollNowPlayingRowToTop(JXPlayQueueTableViewController& screen) {
  auto r = screen.rowOfNowPlayingObject();
  if (!r || !screen.tableView()) return;
  auto& t = *screen.tableView();
  if (r->section < t.numberOfSections() && r->row < t.numberOfRowsInSection(r->section))
    t.scrollToRowAtIndexPath(*r, TableViewScrollPosition::top, true);
}

void addRows(std::vector<IndexPath>& out, long section, long start, long end) {
  for (long r = std::max(0L, start); r < end; ++r) out.push_back(IndexPath::forRow(r, section));
}
}  // namespace

// ---- Current item

void JXPlayQueueTableViewController::playQueueCurrentObjectDidChange(const Ref<platform::Object>& object) {
  auto queue = playQueue();
  if (queue && queue->mediaType() == JXCPlayQueueMediaType::video) {
    // Only the screen's own queue closes a video queue's screen (queue
    // mode); another queue's change says nothing about this one.
    if (playQueueView_ && object.get() == queue.get()) dismissSelf();
    return;
  }
  if (!queue || object.get() != queue.get()) return;
  madeQueueEdit_ = false;
  auto row = indexPathForMediaObject(queue->currentObject());
  auto weak = weakScreen();
  if (!refreshGroup_) refreshGroup_ = platform::DispatchGroup::create();
  refreshGroup_->async(platform::DispatchQueue::main(), [weak, row] {
    if (auto self = weak.lock()) self->reloadNowPlayingRow(row);
  });
}

void JXPlayQueueTableViewController::reloadNowPlayingRow(const std::optional<IndexPath>& row) {
  if (!tableView()) return;
  if (isEditing()) setEditing(false, true);
  auto& table = *tableView();
  auto toRow = [this](std::optional<IndexPath> p) {
    if (p && isNonEmptyPlaylist() && p->section == 0) p->row += 1;
    return p;
  };
  std::vector<IndexPath> rows;
  for (const auto& p : {toRow(oldNowPlayingIndex_), toRow(row)}) {
    if (!p || p->section >= table.numberOfSections() || p->row >= table.numberOfRowsInSection(p->section)) continue;
    if (std::find(rows.begin(), rows.end(), *p) == rows.end()) rows.push_back(*p);
  }
  if (!rows.empty()) {
    auto result = table.performBatchUpdates([&] { table.reloadRowsAtIndexPaths(rows, TableViewRowAnimation::fade); });
    if (!result.ok()) table.reloadData();
  }
  oldNowPlayingIndex_ = row;
  auto weak = weakScreen();
  after(kSettleDelay, [weak] {
    auto self = weak.lock();
    if (!self) return;
    scrollNowPlayingRowToTop(*self);
    self->disableCellSelection_ = false;
  });
}

// ---- Server refresh

void JXPlayQueueTableViewController::playQueueDidRefresh(const Ref<JXCPlayQueue>& queue) {
  auto weak = weakScreen();
  if (!refreshGroup_) refreshGroup_ = platform::DispatchGroup::create();
  refreshGroup_->notify(platform::DispatchQueue::main(), [weak, queue] {
    if (auto self = weak.lock()) self->reloadRowsForNewPlayQueue(queue);
  });
}

namespace {
// The rows of one side of a refresh that the other side lacks at an end of
// the window: the rows that left (own = old data, other = new) or that
// arrived (own = new, other = old). `atTail` picks the end: the tail rows
// past the index of the other side's last item, or the head rows before
// the index of its first. A tail longer than the last section reaches into
// section 0 and takes the whole last section (section 1) with it, when the
// other side has fewer sections.
struct EdgeRows {
  std::vector<IndexPath> rows;
  std::set<long> sections;
  TableViewRowAnimation animation = TableViewRowAnimation::top;
};

EdgeRows edgeRows(const JXPlayQueueTableViewController::TableData& own, long ownCount, long otherSections, bool atTail,
                  long index) {
  EdgeRows e;
  auto size = [&own](std::size_t i) { return i < own.size() ? long(own[i].size()) : 0L; };
  const long ownSections = long(own.size());
  if (atTail) {
    const long tail = ownCount - 1 - index;
    const long last = ownSections > 0 ? size(std::size_t(ownSections - 1)) : 0;
    e.animation = TableViewRowAnimation::top;
    if (ownSections > otherSections && ownSections > 1) {
      e.sections.insert(1);
      const long first = size(0);
      addRows(e.rows, 0, first - (tail - last), first);
    } else if (ownSections > 0) {
      addRows(e.rows, ownSections - 1, last - tail, last);
    }
  } else {
    e.animation = TableViewRowAnimation::bottom;
    if (ownSections <= otherSections) {
      addRows(e.rows, 0, 0, std::min(index, size(0)));
    } else {
      e.sections.insert(0);
      addRows(e.rows, 1, 0, std::min(index - size(0), size(1)));
    }
  }
  return e;
}
}  // namespace

JXPlayQueueTableViewController::WindowUpdate JXPlayQueueTableViewController::windowUpdate(const TableData& oldData,
                                                                                        const TableData& newData) {
  WindowUpdate u;
  const Section o = aggregatedTableDataForArray(oldData);
  const Section n = aggregatedTableDataForArray(newData);
  auto find = [](const Section& list, const Section& in, bool first) -> std::optional<long> {
    if (list.empty()) return std::nullopt;
    auto index = indexOfObjectInArray(in, (first ? list.front() : list.back())->playQueueItemID());
    return index ? std::optional<long>(long(*index)) : std::nullopt;
  };
  const long oldSections = long(oldData.size()), newSections = long(newData.size());

  // Rows that left: the head when the new window starts later, else the tail.
  std::optional<EdgeRows> left;
  if (const auto iFirst = find(n, o, true); iFirst && *iFirst > 0) {
    left = edgeRows(oldData, long(o.size()), newSections, false, *iFirst);
  } else if (const auto iLast = find(n, o, false)) {
    left = edgeRows(oldData, long(o.size()), newSections, true, *iLast);
  }
  if (left) {
    u.deletedRows = std::move(left->rows);
    u.deletedSections = std::move(left->sections);
    u.deleteAnimation = left->animation;
  }

  // Rows that arrived: the tail when the old items did not move down, else the head.
  std::optional<EdgeRows> arrived;
  if (const auto jLast = find(o, n, false); jLast && *jLast < long(o.size())) {
    arrived = edgeRows(newData, long(n.size()), oldSections, true, *jLast);
  } else if (const auto jFirst = find(o, n, true)) {
    arrived = edgeRows(newData, long(n.size()), oldSections, false, *jFirst);
  }
  if (arrived) {
    u.insertedRows = std::move(arrived->rows);
    u.insertedSections = std::move(arrived->sections);
    u.insertAnimation = arrived->animation;
  }
  return u;
}

void JXPlayQueueTableViewController::reloadRowsForNewPlayQueue(const Ref<JXCPlayQueue>& queue) {
  if (!tableView()) return;
  const TableData oldData = tableData_;
  setTableData(arrayForTableData());
  const std::int32_t shown = currentPlayQueueVersion_;
  if (queue) currentPlayQueueVersion_ = queue->version();
  if (sameItems(aggregatedTableDataForArray(oldData), aggregatedTableDataForArray(tableData_))) return;
  if (madeQueueEdit_ && (!queue || shown != queue->version() - 1)) {
    reloadData();
    return;
  }
  const WindowUpdate update = windowUpdate(oldData, tableData_);
  // Lists that differ inside, with no row named at the ends, would leave
  // the old items on screen under an accepted empty update.
  if (update.empty()) {
    reloadData();
    return;
  }
  applyWindowUpdate(update);
}

TableUpdateResult JXPlayQueueTableViewController::performWindowUpdate(TableView& table, const WindowUpdate& u) {
  auto lowest = [](const std::set<long>& s) { return s.empty() ? 0L : *s.begin(); };
  return table.performBatchUpdates([&] {
    if (!u.deletedRows.empty()) table.deleteRowsAtIndexPaths(u.deletedRows, u.deleteAnimation);
    if (!u.deletedSections.empty()) table.deleteSections(u.deletedSections, animationForSection(lowest(u.deletedSections)));
    if (!u.insertedSections.empty())
      table.insertSections(u.insertedSections, animationForSection(lowest(u.insertedSections)));
    if (!u.insertedRows.empty()) table.insertRowsAtIndexPaths(u.insertedRows, u.insertAnimation);
  });
}

void JXPlayQueueTableViewController::applyWindowUpdate(const WindowUpdate& u) {
  auto result = performWindowUpdate(*tableView(), u);
  if (!result.ok()) {
    JXCLOG("Play queue table couldn't animate changes after refresh. %@", result.description());
    reloadData();
  } else if (u.deletedRows.size() >= 9 || u.insertedRows.size() >= 9 || !u.deletedSections.empty() ||
             !u.insertedSections.empty()) {
    auto weak = weakScreen();
    after(kSettleDelay, [weak] {
      if (auto self = weak.lock()) scrollNowPlayingRowToTop(*self);
    });
  }
  adjustTableViewSeparatorColor();
}

void JXPlayQueueTableViewController::reloadData() {
  if (!tableView()) return;
  ++fullReloads_;
  if (isEditing()) setEditing(false, true);
  auto& table = *tableView();
  const long sections = numberOfSectionsInTableView(table);
  bool done = false;
  if (table.numberOfSections() == sections) {
    std::set<long> all;
    for (long s = 0; s < sections; ++s) all.insert(s);
    auto result = table.performBatchUpdates([&] { table.reloadSections(all, TableViewRowAnimation::middle); });
    done = result.ok();
  }
  if (!done) table.reloadData();
  adjustTableViewSeparatorColor();
  auto weak = weakScreen();
  after(kSettleDelay, [weak] {
    auto self = weak.lock();
    if (!self) return;
    auto queue = self->playQueue();
    if (!queue) return;
    // A queue made on this device (a playlist's items, a list shown
    // offline) has no server copy: an id it carries names a playlist, not
    // a queue, so asking "/playQueues/<id>" would bring another queue.
    if (!queue->createdOnServer()) {
      JXCLOG("Play queue %@ was not created on the server - nothing to refresh", queue);
      return;
    }
    JXPlayQueueManager::sharedManager()->refreshPlayQueue(queue, queue->currentObject(), self->player());
  });
}

void JXPlayQueueTableViewController::applicationDidBecomeActive() {
  setTableData(arrayForTableData());
  reloadData();
}
