// Synchronous URL loading: send one request, block the calling thread until
// the exchange ended, get back the body, the response and a transport error.
//
// The transfer runs on the URL loading thread and reports to a private
// serial queue, so this may be called on any thread (also one whose run
// loop nobody pumps); it waits inside a BlockingScope. The wait ends when
// the request's own time-out ends the transfer. Every HTTP status is an
// answer, not an error: an error page comes back as the body with its
// status in the response.
#pragma once

#include <optional>

#include "platform/Error.h"
#include "platform/URLRequest.h"
#include "platform/URLResponse.h"
#include "platform/Value.h"

namespace platform {

// The body (possibly empty) of an answer; nullopt on a transport failure,
// with *error set (kURLErrorDomain; kURLErrorUnsupportedURL when the request
// cannot be sent at all). *response is set when an answer arrived.
std::optional<Bytes> sendSynchronousRequest(const URLRequest& request, HTTPURLResponse* response = nullptr,
                                            Error* error = nullptr);

}  // namespace platform
