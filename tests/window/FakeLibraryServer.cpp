// A media server with a small library, on 127.0.0.1, for the window-driven
// tests (tests/window/): it answers discovery searches on a UDP port of its
// own with its HTTP port, and serves sections, the home lists, the items of
// each section, their details and their pictures.
//
// Start: zelk-window-fake-server [--name NAME]
// It prints "http-port N" and "discovery-port M" on standard output once
// both listen, then one line "request <method> <path>" for every request,
// and ends when its standard input closes or on SIGTERM/SIGINT.
//
// The library (add what a new flow needs here, in the tables):
//   section 1 "Movies" (movie): the movies of kMovies
//   section 2 "TV Shows" (show), 3 "Music" (artist), 4 "Photos" (photo): empty
//   On Deck: the first two movies; Recently Added: the last three
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/MediaFixtures.h"

namespace {

constexpr const char* kIdentifier = "srv-window-library";

struct Movie {
  const char* key;  // rating key
  const char* title;
  int year;
  const char* summary;
  int durationMs;
  int viewOffsetMs;  // 0: not started
  int viewCount;
};

constexpr Movie kMovies[] = {
    {"101", "Harbour Lights", 2011, "A lighthouse keeper finds a ship that is not on any chart.", 5400000, 1800000, 0},
    {"102", "The Long Meadow", 2012, "Two brothers walk the length of a valley in one summer.", 6000000, 0, 0},
    {"103", "Quiet Engines", 2013, "A train crew keeps the night line running through a storm.", 5700000, 0, 1},
    {"104", "Paper Birds", 2014, "A school's origami club enters the national finals.", 4800000, 0, 0},
    {"105", "Salt and Stone", 2009, "A village by the sea rebuilds its harbour wall.", 6300000, 0, 0},
    {"106", "Northern Clock", 2010, "The last watchmaker of a mountain town takes an apprentice.", 5100000, 0, 0},
};

struct Section {
  const char* key;
  const char* type;
  const char* title;
};

constexpr Section kSections[] = {
    {"1", "movie", "Movies"},
    {"2", "show", "TV Shows"},
    {"3", "artist", "Music"},
    {"4", "photo", "Photos"},
};

std::atomic<bool> gStop{false};
std::mutex gOutMutex;

void say(const std::string& line) {
  std::lock_guard lock(gOutMutex);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string videoElement(const Movie& m, bool details) {
  std::string key = std::string("/library/metadata/") + m.key;
  std::string xml = "<Video ratingKey=\"" + std::string(m.key) + "\" key=\"" + key +
                    "\" type=\"movie\" librarySectionID=\"1\" title=\"" + escaped(m.title) + "\" year=\"" +
                    std::to_string(m.year) + "\" summary=\"" + escaped(m.summary) + "\" duration=\"" +
                    std::to_string(m.durationMs) + "\" thumb=\"" + key + "/thumb/1\" art=\"" + key +
                    "/art/1\" addedAt=\"1400000000\" updatedAt=\"1400000000\"";
  if (m.viewOffsetMs) xml += " viewOffset=\"" + std::to_string(m.viewOffsetMs) + "\"";
  if (m.viewCount) xml += " viewCount=\"" + std::to_string(m.viewCount) + "\"";
  xml += ">";
  xml += "<Media id=\"" + std::string(m.key) + "0\" duration=\"" + std::to_string(m.durationMs) +
         "\" bitrate=\"2000\" width=\"1280\" height=\"720\" videoResolution=\"720\" container=\"mp4\" "
         "videoCodec=\"h264\" audioCodec=\"aac\" audioChannels=\"2\">"
         "<Part id=\"" +
         std::string(m.key) + "00\" key=\"/library/parts/" + m.key + "00/file.mp4\" duration=\"" +
         std::to_string(m.durationMs) + "\" size=\"100000\" container=\"mp4\"";
  if (details) {
    xml += "><Stream id=\"" + std::string(m.key) + "001\" streamType=\"1\" codec=\"h264\" index=\"0\"/>";
    xml += "<Stream id=\"" + std::string(m.key) + "002\" streamType=\"2\" codec=\"aac\" channels=\"2\" index=\"1\" "
           "language=\"English\" languageCode=\"eng\" selected=\"1\"/></Part>";
  } else {
    xml += "/>";
  }
  xml += "</Media>";
  if (details) xml += "<Genre tag=\"Drama\"/><Director tag=\"A. Director\"/><Role tag=\"A. Actor\" role=\"Lead\"/>";
  xml += "</Video>";
  return xml;
}

std::string container(const std::string& inner, std::size_t size, const std::string& extra = {}) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><MediaContainer size=\"" + std::to_string(size) + "\"" +
         extra + ">" + inner + "</MediaContainer>";
}

void answerXML(testhttp::Response& res, const std::string& body) { res.set_content(body, "text/xml"); }

// A picture for every item: its quadrants in the item's own colours are
// enough for a person to tell posters apart in a screenshot.
const platform::Bytes& poster(int width, int height) {
  static std::mutex m;
  static std::map<std::pair<int, int>, platform::Bytes> made;
  std::lock_guard lock(m);
  auto& bytes = made[{width, height}];
  if (bytes.empty()) bytes = zelk::test::makeJPEG(width, height);
  return bytes;
}

void routes(testhttp::Server& http, const std::string& name) {
  http.Get("/", [name](const testhttp::Request&, testhttp::Response& res) {
    answerXML(res, container("", 0,
                             std::string(" machineIdentifier=\"") + kIdentifier + "\" friendlyName=\"" +
                                 escaped(name) + "\" version=\"1.2.3.4-window\" multiuser=\"1\""));
  });
  http.Get("/library/sections", [](const testhttp::Request&, testhttp::Response& res) {
    std::string inner;
    for (const auto& s : kSections)
      inner += std::string("<Directory key=\"") + s.key + "\" type=\"" + s.type + "\" title=\"" + s.title +
               "\" agent=\"a\" scanner=\"s\" language=\"en\" updatedAt=\"1400000000\"/>";
    answerXML(res, container(inner, std::size(kSections), " title1=\"Zelk Library\""));
  });
  http.Get("/library/onDeck", [](const testhttp::Request&, testhttp::Response& res) {
    answerXML(res, container(videoElement(kMovies[0], false) + videoElement(kMovies[1], false), 2));
  });
  http.Get("/library/recentlyAdded", [](const testhttp::Request&, testhttp::Response& res) {
    std::string inner;
    for (std::size_t i = std::size(kMovies) - 3; i < std::size(kMovies); ++i) inner += videoElement(kMovies[i], false);
    answerXML(res, container(inner, 3));
  });
  // A section's own page: the ways into it.
  http.Get(R"(/library/sections/(\d+))", [](const testhttp::Request& req, testhttp::Response& res) {
    const std::string key = req.matches[1];
    std::string inner;
    for (const char* way : {"all", "unwatched", "newest", "recentlyAdded", "recentlyViewed", "onDeck"})
      inner += std::string("<Directory key=\"") + way + "\" title=\"" + way + "\"/>";
    answerXML(res, container(inner, 6, " key=\"" + key + "\" viewGroup=\"secondary\""));
  });
  // The items of a section (every listing of it answers the same items).
  http.Get(R"(/library/sections/(\d+)/([A-Za-z]+))", [](const testhttp::Request& req, testhttp::Response& res) {
    const std::string key = req.matches[1];
    std::string inner;
    std::size_t size = 0;
    if (key == "1") {
      for (const auto& m : kMovies) inner += videoElement(m, false);
      size = std::size(kMovies);
    }
    answerXML(res, container(inner, size,
                             " librarySectionID=\"" + key + "\" viewGroup=\"movie\" totalSize=\"" +
                                 std::to_string(size) + "\""));
  });
  http.Get(R"(/library/metadata/(\d+))", [](const testhttp::Request& req, testhttp::Response& res) {
    const std::string key = req.matches[1];
    for (const auto& m : kMovies)
      if (key == m.key) return answerXML(res, container(videoElement(m, true), 1, " librarySectionID=\"1\""));
    res.status = 404;
  });
  // Pictures: the item's own, and the server's resizer (whatever it is asked
  // to resize), at the size asked for.
  auto picture = [](const testhttp::Request& req, testhttp::Response& res) {
    int width = 200, height = 300;
    if (req.has_param("width")) width = std::max(8, std::min(2000, std::atoi(req.get_param_value("width").c_str())));
    if (req.has_param("height"))
      height = std::max(8, std::min(2000, std::atoi(req.get_param_value("height").c_str())));
    const auto& bytes = poster(width, height);
    res.set_content(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "image/jpeg");
  };
  http.Get(R"(/library/metadata/(\d+)/(thumb|art)(/\d+)?)", picture);
  http.Get(R"(/photo/:/transcode.*)", picture);
  // Anything else: an empty list, so a screen that asks for more shows its
  // empty state rather than an error.
  http.Get(R"(/.*)", [](const testhttp::Request&, testhttp::Response& res) { answerXML(res, container("", 0)); });
}

int openDiscoverySocket() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Every search from loopback gets the server's announcement.
void answerSearches(int fd, int httpPort, const std::string& name) {
  const std::string reply = std::string("HTTP/1.0 200 OK\r\nContent-Type: zelk/media-server\r\n") +
                            "Resource-Identifier: " + kIdentifier + "\r\nName: " + name +
                            "\r\nPort: " + std::to_string(httpPort) +
                            "\r\nVersion: 1.2.3.4-window\r\nProduct: Zelk Media Server\r\n";
  char buffer[4096];
  while (!gStop) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    if (::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len) < 0) continue;
    if (from.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) continue;
    ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
  }
}

void stopOnSignal(int) { gStop = true; }

}  // namespace

int main(int argc, char** argv) {
  std::string name = "Den";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--name" && i + 1 < argc) {
      name = argv[++i];
    } else {
      std::fprintf(stderr, "usage: zelk-window-fake-server [--name NAME]\n");
      return 2;
    }
  }
  struct sigaction action{};
  action.sa_handler = stopOnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  zelk::test::LoopbackHTTPServer server;
  routes(server.http(), name);
  server.http().set_logger([](const testhttp::Request& req, const testhttp::Response&) {
    say("request " + req.method + " " + req.path);
  });
  if (!server.start()) {
    std::fprintf(stderr, "zelk-window-fake-server: no HTTP port\n");
    return 1;
  }
  int fd = openDiscoverySocket();
  if (fd < 0) {
    std::fprintf(stderr, "zelk-window-fake-server: no discovery port\n");
    return 1;
  }
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  std::thread discovery([fd, port = server.port(), name] { answerSearches(fd, port, name); });
  say("http-port " + std::to_string(server.port()));
  say("discovery-port " + std::to_string(ntohs(bound.sin_port)));

  // Until the driver lets go of our input (or signals).
  std::thread input([] {
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    gStop = true;
  });
  input.detach();
  while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  discovery.join();
  ::close(fd);
  server.stop();
  return 0;
}
