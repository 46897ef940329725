/*
 * Reads the messages passing in both directions to keep the duration of the loaded media. Both
 * overrides parse a text with the same helper, pick out one message type, and then hand the text
 * to the base class whether or not it could be parsed.
 */
#include "remote/JXCZelkMediaControlChannel.h"

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// The object and its "type" when the text is a JSON object with a string type.
bool typed(const std::string& text, json& out, std::string& type) {
  // The false turns parse exceptions off; malformed text comes back as a discarded value instead.
  out = json::parse(text, nullptr, false);
  if (out.is_discarded() || !out.is_object()) return false;
  auto t = out.find("type");
  if (t == out.end() || !t->is_string()) return false;
  type = t->get<std::string>();
  return true;
}

}  // namespace

JXCZelkMediaControlChannel::JXCZelkMediaControlChannel() = default;
JXCZelkMediaControlChannel::~JXCZelkMediaControlChannel() = default;

bool JXCZelkMediaControlChannel::sendTextMessage(const std::string& text) {
  json j;
  std::string type;
  if (typed(text, j, type) && type == "LOAD") {
    // A LOAD without a numeric duration stores 0, so the length of the previous media does not
    // linger.
    double d = 0;
    if (auto m = j.find("media"); m != j.end() && m->is_object())
      if (auto v = m->find("duration"); v != m->end() && v->is_number()) d = v->get<double>();
    duration_ = d;
  }
  return CastMediaControlChannel::sendTextMessage(text);
}

void JXCZelkMediaControlChannel::didReceiveTextMessage(const std::string& text) {
  json j;
  std::string type;
  if (typed(text, j, type) && type == "MEDIA_STATUS") {
    auto list = j.find("status");
    if (list != j.end() && list->is_array() && !list->empty() && (*list)[0].is_object()) {
      const json& st = (*list)[0];
      auto reason = st.find("idleReason");
      // An idle reason that is not a string also counts as ended.
      const bool ended = reason != st.end() && !(reason->is_string() && reason->get<std::string>() == "CANCELLED");
      if (ended) {
        if (auto m = st.find("media"); m != st.end() && m->is_object()) {
          auto d = m->find("duration");
          // A duration of 0 here leaves the value from the LOAD in place.
          if (d != m->end() && d->is_number() && d->get<double>() > 0) duration_ = d->get<double>();
        }
      }
    }
  }
  CastMediaControlChannel::didReceiveTextMessage(text);
}
