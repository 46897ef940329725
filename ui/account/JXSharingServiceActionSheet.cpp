/*
 * Builds an action sheet titled from a list of services and turns the pressed button's index back
 * into the service at that place in the list.
 */
#include "ui/account/JXSharingServiceActionSheet.h"

#include "model/JXCSharingServiceObject.h"
#include "platform/Localization.h"

Ref<JXSharingServiceActionSheet> JXSharingServiceActionSheet::withServices(Services services, SelectBlock select) {
  std::vector<std::string> titles;
  // A null service still gets a button, with an empty title, so that button and list indexes stay
  // equal.
  for (const auto& service : services) titles.push_back(service ? service->title().value_or("") : "");
  auto sheet = makeRef<JXSharingServiceActionSheet>();
  sheet->initWithTitles(platform::localizedString("Cancel"), std::nullopt, titles,
                        [services = std::move(services), select = std::move(select)](JXActionSheet&, long index) {
                          if (index < 0 || index >= static_cast<long>(services.size()) || !select) return;
                          select(services[static_cast<size_t>(index)]);
                        });
  return sheet;
}

JXSharingServiceActionSheet::~JXSharingServiceActionSheet() = default;
