// The sheet that picks one of the account's linked social networks: one
// button per service in list order, then "Cancel"; a service button calls
// the select closure with that service. The caller shows it. Main thread.
#pragma once

#include <functional>
#include <vector>

#include "ui/kit/JXActionSheet.h"

class JXCSharingServiceObject;

class JXSharingServiceActionSheet : public JXActionSheet {
 public:
  using Services = std::vector<Ref<JXCSharingServiceObject>>;
  using SelectBlock = std::function<void(const Ref<JXCSharingServiceObject>& service)>;
  static Ref<JXSharingServiceActionSheet> withServices(Services services, SelectBlock select);
  ~JXSharingServiceActionSheet() override;
};
