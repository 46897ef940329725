// Room for large bodies in a Bytes buffer.
//
// A large buffer is fresh memory, and on a virtual machine first touching
// fresh memory costs far more than copying bytes into it: most of the work
// of holding a body of hundreds of MiB. A large reservation here asks for
// huge pages, and appending maps the pages just ahead of the data in one
// call per few MiB instead of a fault per page, never much beyond the data
// (an announced length that never comes costs no memory). Small buffers are
// reserved and grown as usual.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Value.h"

namespace platform {

// Makes bytes.capacity() at least `capacity`, keeping its contents.
// Throws std::bad_alloc like reserve().
void reserveBytes(Bytes& bytes, std::size_t capacity);

// Appends `length` bytes. Growth is geometric (at least doubling) and goes
// through reserveBytes, so a body of unknown length costs amortised constant
// work per byte.
void appendBytes(Bytes& bytes, const std::uint8_t* data, std::size_t length);

}  // namespace platform
