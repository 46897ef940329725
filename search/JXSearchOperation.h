// One request of a search: loads its container on the search queue and
// hands a loaded one to the controller on the main queue. A container
// opened from a provider first moves to the known server the provider
// names. Whatever happens (results, failure, cancel), the controller
// hears on the main queue that the request ended, after its results.
#pragma once

#include <cstdint>
#include <string>

#include "platform/OperationQueue.h"
#include "platform/Ref.h"

class JXCContainer;
class JXSearchController;

class JXSearchOperation : public platform::Operation {
 public:
  JXSearchOperation(Ref<JXSearchController> controller, std::string searchText, Ref<JXCContainer> container,
                    std::uint64_t search = 0);
  ~JXSearchOperation() override;

  const Ref<JXSearchController>& controller() const { return controller_; }
  const std::string& searchText() const { return searchText_; }
  const Ref<JXCContainer>& container() const { return container_; }
  std::uint64_t search() const { return search_; }

  void main() override;
  // Marks the operation cancelled, then stops a running load.
  void cancel() override;

 private:
  const Ref<JXSearchController> controller_;
  const std::string searchText_;
  const Ref<JXCContainer> container_;
  const std::uint64_t search_;
};
