// A media file on disk, also served whole over loopback HTTP by an httplib
// server in the same process (httplib answers ranges from the body), so a
// benchmark can open the same bytes by path and by URL.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace bench_media {

struct ServedFile {
  // `write` makes the file at `path`; `name` and `mime` are what the server
  // answers at "/<name>".
  template <typename Write>
  ServedFile(std::string filePath, std::string name, const char* mime, Write write)
      : path(std::move(filePath)), urlPath("/" + std::move(name)) {
    write(path);
    std::ifstream in(path, std::ios::binary);
    body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    server.Get(urlPath, [this, mime](const httplib::Request&, httplib::Response& res) { res.set_content(body, mime); });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ServedFile() {
    server.stop();
    thread.join();
    std::remove(path.c_str());
  }
  ServedFile(const ServedFile&) = delete;
  ServedFile& operator=(const ServedFile&) = delete;

  std::string url(bool http) const { return http ? "http://127.0.0.1:" + std::to_string(port) + urlPath : path; }

  std::string path;
  std::string urlPath;
  std::string body;
  httplib::Server server;
  std::thread thread;
  int port = 0;
};

}  // namespace bench_media
