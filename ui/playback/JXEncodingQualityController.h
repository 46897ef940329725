// The streaming quality picker: the levels this device can take for one
// kind of network, the chosen one checked; a tap stores the tapped level on
// the bound object (by key, as decimal text). In the cellular variant level
// 0 is required and always checked.
//
// The table logic (data source and delegate of a grouped styled table,
// header from `name`) is here; the screen base it will sit on (the styled
// table screen) comes with the toolkit's view controllers.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "core/JXCEnums.h"
#include "platform/Object.h"
#include "platform/ui/table/TableView.h"

class JXEncodingQualityController : public platform::Object,
                                    public platform::ui::TableViewDataSource,
                                    public platform::ui::TableViewDelegate {
 public:
  static Ref<JXEncodingQualityController> withName(std::string name, bool wifi, const Ref<platform::Object>& object,
                                                   std::string keyPath, std::string autoKeyPath);
  // The highest level for a device type, model major number and variant.
  static long highestQuality(JXCDeviceType type, unsigned long majorVersion, bool wifi);

  const std::string& title() const { return title_; }
  bool isWiFi() const { return isWiFi_; }
  long baseQuality() const { return baseQuality_; }
  Ref<platform::Object> object() const { return object_.lock(); }
  const std::string& keyPath() const { return keyPath_; }
  const std::string& autoKeyPath() const { return autoKeyPath_; }
  std::string name() const;
  void setName(std::string name);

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

  std::string title_;
  bool isWiFi_ = false;
  long baseQuality_ = 0;
  WeakRef<platform::Object> object_;
  std::string keyPath_;
  std::string autoKeyPath_;
  mutable std::mutex nameMutex_;
  std::string name_;
};
