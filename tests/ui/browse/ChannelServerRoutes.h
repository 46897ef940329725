// The channel routes of a media server, on the tests' fake media server:
// the installed channels ("/channels/all"), the channel directory with an
// installer entry, the installer's and uninstaller's replies (a list whose
// "code" is the result: 0 done, above 0 failed) and a channel's root.
#pragma once

#include <string>

#include "tests/playqueues/PlayQueueServerFake.h"

namespace zelk::test::browse {

inline const std::string kChannelID = "com.zelkapp.plugins.youtube";

inline std::string channelElement(const std::string& identifier, const std::string& title, bool store) {
  return "<Directory key=\"/video/" + title + "\" title=\"" + title + "\" identifier=\"" + identifier +
         "\" platforms=\"iOS\" hasStoreServices=\"" + (store ? "1" : "0") + "\"/>";
}

inline std::string resultCode(int code) {
  return "<MediaContainer size=\"0\" code=\"" + std::to_string(code) + "\"/>";
}

inline void installChannelRoutes(FakeMediaServer& fake) {
  fake.answer("GET", "/channels/all", 200,
              "<MediaContainer size=\"1\">" + channelElement(kChannelID, "YouTube", true) + "</MediaContainer>");
  fake.answer("GET", "/system/channeldirectory", 200,
              "<MediaContainer size=\"1\" title1=\"Channel Directory\">"
              "<Directory key=\"/system/channeldirectory/apps/" + kChannelID + "\" title=\"YouTube\"/>"
              "</MediaContainer>");
  fake.answer("GET", "/system/channeldirectory/apps/" + kChannelID + "/install", 200, resultCode(0));
  fake.answer("GET", "/system/zelkonline/apps/" + kChannelID + "/uninstall", 200, resultCode(0));
  fake.answer("GET", "/:/plugins/" + kChannelID + "/root", 200,
              "<MediaContainer size=\"2\" title1=\"YouTube\">"
              "<Directory key=\"/video/youtube/top\" title=\"Top Rated\"/>"
              "<Directory key=\"/video/youtube/new\" title=\"Most Recent\"/></MediaContainer>");
}

}  // namespace zelk::test::browse
