#include "platform/Allocator.h"

#include <malloc.h>

namespace platform {

void setUpAllocator() {
#ifdef M_MXFAST
  mallopt(M_MXFAST, 0);
#endif
}

}  // namespace platform
