// Adds a media server by its numeric address and port. The typed values
// are checked first; then a bare GET of the address's root (no request
// fields, no token) must answer with a machine identifier before anything
// is stored. The server then goes into the directory (or merges into the
// record of that identifier) with one connection added by hand, and its
// reachability is tested.
//
// A host reached by hand over plain HTTP proves nothing by naming an
// identifier: when the record of that identifier has connections published
// by the account service (which carry the account's access), the merge
// waits for the person's word. A merge never changes the known record's
// `owned` flag.
//
// Threads: main; the probe and the test run behind the "Connecting"
// overlay on a global queue.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Ref.h"
#include "ui/kit/JXStyledTableViewController.h"
#include "ui/kit/JXTextFieldTableCell.h"

class JXServerConfig;
class JXTextFieldTableCell;

class JXAddConnectionViewController : public JXStyledTableViewController, public JXTextFieldTableCellDelegate {
 public:
  // One attempt's state: written by the work and the cancel, read by the
  // completion.
  struct Attempt {
    std::atomic<bool> answered{false};
    std::atomic<bool> added{false};
    std::atomic<bool> cancelled{false};
    // The identifier belongs to a record whose account token the typed
    // host would get: the person is asked first.
    std::atomic<bool> needsConfirmation{false};
    // The person said the typed host is that server.
    std::atomic<bool> confirmed{false};
    Ref<JXServerConfig> record;  // set by the work before it returns
    // The directory's record under test, for a cancel.
    Ref<JXServerConfig> tested() const {
      std::lock_guard lock(mutex);
      return tested_;
    }
    void setTested(Ref<JXServerConfig> server) {
      std::lock_guard lock(mutex);
      tested_ = std::move(server);
    }
    mutable std::mutex mutex;
    Ref<JXServerConfig> tested_;
  };

  JXAddConnectionViewController();
  ~JXAddConnectionViewController() override;

  std::string address() const { return address_; }
  void setAddress(std::string address) { address_ = std::move(address); }
  std::string port() const { return port_; }
  void setPort(std::string port) { port_ = std::move(port); }
  const platform::KeyTable* keyTable() const override;

  // The failure text of the typed values, none when they may be probed.
  static std::optional<std::string> validationError(const std::string& address, const std::string& port);
  // The leading integer of the text (blanks, a sign, digits); 0 without one.
  static long portNumber(const std::string& port);
  // "http://<address>:<port>", an IPv6 address in brackets.
  static std::string probeURL(const std::string& address, long port);

  // Save, or Done in the port field.
  void addConnection();
  // The attempt under way or last made (null before the first).
  const std::shared_ptr<Attempt>& attempt() const { return attempt_; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void tableCellTextFieldDidReturn(JXTextFieldTableCell& cell) override;

  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;

 private:
  Ref<JXTextFieldTableCell> fieldCell(long row);
  void finishAttempt(const std::shared_ptr<Attempt>& attempt);
  void askToMerge(const std::shared_ptr<Attempt>& attempt);
  // Stores the record (add or merge) and tests the directory's record.
  static void store(const std::shared_ptr<Attempt>& attempt);

  std::string address_;
  std::string port_ = "32400";
  std::shared_ptr<Attempt> attempt_;
};
