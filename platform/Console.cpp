/*
 * Joins the line and its newline before taking a process-wide lock, then writes and flushes them
 * as one piece.
 */
#include "platform/Console.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace platform {

void console(std::string_view line) {
  // Never destroyed, so logging still works during process exit.
  static std::mutex* mutex = new std::mutex;
  std::string text(line);
  text += '\n';
  std::lock_guard lock(*mutex);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
