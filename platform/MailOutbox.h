// The platform's mail composer stand-in: a message handed over is written
// to an outbox folder below the data root (<root>/Outbox/<id>/), as
// "message.plist" (subject, recipients, body, attachment name and type)
// beside a copy of its attachment. Nothing is sent anywhere. Folders 0700,
// files 0600; a failed step removes the message folder. Any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"

namespace platform {

class MailOutbox {
 public:
  struct Message {
    std::string subject;
    std::vector<std::string> recipients;
    std::string body;
    std::string attachmentPath;  // empty: no attachment
    std::string attachmentMimeType;
    std::string attachmentFileName;
  };
  static std::string folder();
  // Whether mail can be handed over (the outbox folder can be made).
  static bool canSendMail();
  // The message's folder, or nullopt with the error.
  static std::optional<std::string> send(const Message& message, Error* error = nullptr);
};

}  // namespace platform
