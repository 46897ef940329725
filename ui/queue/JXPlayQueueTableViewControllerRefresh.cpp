// The play-queue screen following its queue: the now-playing mark, the
// window diff after a server refresh, the full reload, becoming active.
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
    if (!self || !self->tableView()) return;
    if (auto r = self->rowOfNowPlayingObject()) {
      auto& t = *self->tableView();
      if (r->section < t.numberOfSections() && r->row < t.numberOfRowsInSection(r->section))
        t.scrollToRowAtIndexPath(*r, TableViewScrollPosition::top, true);
    }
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

JXPlayQueueTableViewController::WindowUpdate JXPlayQueueTableViewController::windowUpdate(const TableData& oldData,
                                                                                        const TableData& newData) {
  WindowUpdate u;
  const Section o = aggregatedTableDataForArray(oldData);
  const Section n = aggregatedTableDataForArray(newData);
  auto size = [](const TableData& d, std::size_t i) { return i < d.size() ? long(d[i].size()) : 0L; };
  auto find = [](const Section& list, const Section& in, bool first) -> std::optional<long> {
    if (list.empty()) return std::nullopt;
    auto index = indexOfObjectInArray(in, (first ? list.front() : list.back())->playQueueItemID());
    return index ? std::optional<long>(long(*index)) : std::nullopt;
  };
  const long oldSections = long(oldData.size()), newSections = long(newData.size());

  // Rows that left.
  const auto iFirst = find(n, o, true);
  if (!iFirst || *iFirst == 0) {
    if (const auto iLast = find(n, o, false)) {
      const long tail = long(o.size()) - 1 - *iLast;
      const long last = oldSections > 0 ? size(oldData, std::size_t(oldSections - 1)) : 0;
      u.deleteAnimation = TableViewRowAnimation::top;
      if (newSections < oldSections && oldSections > 1) {
        // The whole last section went, and the rest of the tail from the end of section 0.
        u.deletedSections.insert(1);
        const long first = size(oldData, 0);
        addRows(u.deletedRows, 0, first - (tail - last), first);
      } else if (oldSections > 0) {
        addRows(u.deletedRows, oldSections - 1, last - tail, last);
      }
    }
  } else {
    u.deleteAnimation = TableViewRowAnimation::bottom;
    if (oldSections <= newSections) {
      addRows(u.deletedRows, 0, 0, std::min(*iFirst, size(oldData, 0)));
    } else {
      u.deletedSections.insert(0);
      addRows(u.deletedRows, 1, 0, std::min(*iFirst - size(oldData, 0), size(oldData, 1)));
    }
  }

  // Rows that arrived.
  const auto jLast = find(o, n, false);
  const auto jFirst = find(o, n, true);
  if (jLast && *jLast < long(o.size())) {
    const long tailNew = long(n.size()) - 1 - *jLast;
    const long last = newSections > 0 ? size(newData, std::size_t(newSections - 1)) : 0;
    u.insertAnimation = TableViewRowAnimation::top;
    if (newSections > oldSections && newSections > 1) {
      u.insertedSections.insert(1);
      const long first = size(newData, 0);
      addRows(u.insertedRows, 0, first - (tailNew - last), first);
    } else if (newSections > 0) {
      addRows(u.insertedRows, newSections - 1, last - tailNew, last);
    }
  } else if (jFirst) {
    u.insertAnimation = TableViewRowAnimation::bottom;
    if (newSections <= oldSections) {
      addRows(u.insertedRows, 0, 0, std::min(*jFirst, size(newData, 0)));
    } else {
      u.insertedSections.insert(0);
      addRows(u.insertedRows, 1, 0, std::min(*jFirst - size(newData, 0), size(newData, 1)));
    }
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
  applyWindowUpdate(windowUpdate(oldData, tableData_));
}

void JXPlayQueueTableViewController::applyWindowUpdate(const WindowUpdate& u) {
  auto& table = *tableView();
  auto lowest = [](const std::set<long>& s) { return s.empty() ? 0L : *s.begin(); };
  auto result = table.performBatchUpdates([&] {
    if (!u.deletedRows.empty()) table.deleteRowsAtIndexPaths(u.deletedRows, u.deleteAnimation);
    if (!u.deletedSections.empty()) table.deleteSections(u.deletedSections, animationForSection(lowest(u.deletedSections)));
    if (!u.insertedSections.empty())
      table.insertSections(u.insertedSections, animationForSection(lowest(u.insertedSections)));
    if (!u.insertedRows.empty()) table.insertRowsAtIndexPaths(u.insertedRows, u.insertAnimation);
  });
  if (!result.ok()) {
    JXCLOG("Play queue table couldn't animate changes after refresh. %@", result.description());
    reloadData();
  } else if (u.deletedRows.size() >= 9 || u.insertedRows.size() >= 9 || !u.deletedSections.empty() ||
             !u.insertedSections.empty()) {
    auto weak = weakScreen();
    after(kSettleDelay, [weak] {
      auto self = weak.lock();
      if (!self || !self->tableView()) return;
      if (auto r = self->rowOfNowPlayingObject()) {
        auto& t = *self->tableView();
        if (r->section < t.numberOfSections() && r->row < t.numberOfRowsInSection(r->section))
          t.scrollToRowAtIndexPath(*r, TableViewScrollPosition::top, true);
      }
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
    // A playlist's local queue has no server copy to ask for.
    if (!queue || !queue->createdOnServer()) return;
    JXPlayQueueManager::sharedManager()->refreshPlayQueue(queue, queue->currentObject(), self->player());
  });
}

void JXPlayQueueTableViewController::applicationDidBecomeActive() {
  setTableData(arrayForTableData());
  reloadData();
}
