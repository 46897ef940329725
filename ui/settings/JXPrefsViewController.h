// The editor of a server's or plug-in's preferences: one row per setting of
// a loaded container (a switch, a text field, or a choice that opens the
// picker), edited in place, and "Save", which sends every value in one GET
// of "<path>/set?<id>=<value>&..." (ids and values percent-encoded).
//
// The sheet closes only when the server took the request (status 200),
// after showing the message it may attach; otherwise an alert says so and
// the sheet stays open with the edits. While the request runs, the values
// of hidden settings are masked in log lines.
//
// Threads: main; the save request runs behind the "Saving" overlay.
#pragma once

#include <optional>
#include <string>

#include "platform/Ref.h"
#include "ui/kit/JXStyledTableViewController.h"

class JXCContainer;
class JXCPrefObject;

class JXPrefsViewController : public JXStyledTableViewController {
 public:
  static Ref<JXPrefsViewController> withContainer(const Ref<JXCContainer>& container);
  ~JXPrefsViewController() override;

  const Ref<JXCContainer>& container() const { return container_; }
  void setContainer(const Ref<JXCContainer>& container) { container_ = container; }
  // The preferences of the container, in its order.
  std::vector<Ref<JXCPrefObject>> prefs() const;
  // The server path that sends every value.
  std::string savePath() const;

  void save();
  // The container of the save under way or last made (null before).
  const Ref<JXCContainer>& saveContainer() const { return saveContainer_; }

  void viewDidLoad() override;
  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<platform::ui::IndexPath> willSelectRowAtIndexPath(platform::ui::TableView& table,
                                                                  const platform::ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

 private:
  void finishSave(const Ref<JXCContainer>& request);

  Ref<JXCContainer> container_;
  Ref<JXCContainer> saveContainer_;
};
