// The media control channel of a cast connection, which also keeps the
// duration of the loaded media: set from every LOAD sent, and from a
// MEDIA_STATUS that ends the media (an idle reason other than "CANCELLED")
// with a duration above 0. Every text is passed on unchanged.
//
// Threads: as the channel's manager (the main thread). `duration` is a
// plain field written by the hooks and read by the connection there.
#pragma once

#include "platform/cast/CastMediaControlChannel.h"

class JXCZelkMediaControlChannel : public platform::cast::CastMediaControlChannel {
 public:
  JXCZelkMediaControlChannel();
  ~JXCZelkMediaControlChannel() override;

  double duration() const { return duration_; }
  void setDuration(double duration) { duration_ = duration; }

  bool sendTextMessage(const std::string& text) override;
  void didReceiveTextMessage(const std::string& text) override;

 private:
  double duration_ = 0;
};
