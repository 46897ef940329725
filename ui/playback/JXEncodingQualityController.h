// The streaming quality picker: the levels this device can take for one
// kind of network, the chosen one checked; a tap stores the tapped level on
// the bound object (by key, as decimal text). In the cellular variant level
// 0 is required and always checked.
//
// A screen to push on a navigation stack: a grouped styled table of one
// section, its header `name`, no footer; it stays open after a choice.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "core/JXCEnums.h"
#include "platform/ui/controller/ViewController.h"
#include "platform/ui/table/TableView.h"

class JXEncodingQualityController : public platform::ui::ViewController,
                                    public platform::ui::TableViewDataSource,
                                    public platform::ui::TableViewDelegate {
 public:
  static Ref<JXEncodingQualityController> withName(std::string name, bool wifi, const Ref<platform::Object>& object,
                                                   std::string keyPath, std::string autoKeyPath);
  // The highest level for a device type, model major number and variant.
  static long highestQuality(JXCDeviceType type, unsigned long majorVersion, bool wifi);

  bool isWiFi() const { return isWiFi_; }
  long baseQuality() const { return baseQuality_; }
  Ref<platform::Object> object() const { return object_.lock(); }
  const std::string& keyPath() const { return keyPath_; }
  const std::string& autoKeyPath() const { return autoKeyPath_; }
  std::string name() const;
  void setName(std::string name);

  // The screen's table (its view), loaded on first use.
  Ref<platform::ui::TableView> tableView();
  void loadView() override;

  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;
  std::optional<double> heightForHeaderInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::View> viewForHeaderInSection(platform::ui::TableView& table, long section) override;
  std::optional<double> heightForFooterInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::View> viewForFooterInSection(platform::ui::TableView& table, long section) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

 private:
  long currentQuality() const;
  void mark(platform::ui::TableViewCell& cell, long row) const;

  Ref<platform::ui::TableView> tableView_;
  bool isWiFi_ = false;
  long baseQuality_ = 0;
  WeakRef<platform::Object> object_;
  std::string keyPath_;
  std::string autoKeyPath_;
  mutable std::mutex nameMutex_;
  std::string name_;
};
