// What the detail screen asks of the list screens behind it after a change
// of watched state: to load their container again when shown next. The
// media table screen answers it.
#pragma once

class JXContainerRefreshing {
 public:
  virtual ~JXContainerRefreshing() = default;
  virtual void setNeedsContainerRefresh(bool needsRefresh) = 0;
};
