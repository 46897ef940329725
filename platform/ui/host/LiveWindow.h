// The live window: the toolkit's screen in a real window on the desktop
// (SDL2), for a person to use the program.
//
// Contract (main thread only):
// - open() makes the desktop window (the screen's size in points times
//   `scale`); it fails with a message when there is no display.
// - start() puts a display mark on the main run loop every 1/60 s (the
//   program's loop, on the real clock). At each mark the host reads the
//   desktop's events, then draws the pinned window, else the whole screen
//   (every visible window in order, as Renderer::renderScreen) when
//   something changed since the last frame: a main-loop pass ran, the
//   windows shown changed or the desktop asked for a redraw.
// - The mouse is one touch: the left button down begins it in the pinned
//   window, else in the topmost visible window whose hit test finds a view;
//   moves while held move it, the release ends it.
// - Keys go to the first responder: typed text to insertText(), backspace
//   to deleteBackward(), return to pressReturn() of a KeyInput; a plain
//   TextField takes typed text and backspace.
// - Closing the desktop window stops the main run loop (or calls the quit
//   handler when one is set).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/Ref.h"
#include "platform/RunLoop.h"
#include "platform/ui/core/Geometry.h"

namespace platform::ui {

class Touch;
class Window;

// What a responder that takes keys offers the live window (and tests).
class KeyInput {
 public:
  virtual ~KeyInput();
  virtual void insertText(const std::string& text) = 0;
  virtual void deleteBackward() = 0;
  virtual void pressReturn() {}
};

class LiveWindow {
 public:
  struct Options {
    double scale = 1;
    std::string title = "Live window";
  };
  static std::unique_ptr<LiveWindow> open(const Options& options, std::string* error = nullptr);
  ~LiveWindow();
  LiveWindow(const LiveWindow&) = delete;
  LiveWindow& operator=(const LiveWindow&) = delete;

  // Null: follow the key window.
  void setWindow(Ref<Window> window);
  void setQuitHandler(std::function<void()> handler) { quit_ = std::move(handler); }
  void start();
  void stop();
  bool isRunning() const { return timer_ != nullptr; }

  // One display mark now (the timer calls it).
  void displayMark();
  long framesPresented() const { return frames_; }
  // The desktop window's pixels as presented last (RGBA).
  Ref<platform::Image> screenshot() const;
  double scale() const { return options_.scale; }
  // The desktop window's id, for events made up by tests.
  unsigned desktopWindowID() const;

 private:
  struct Desktop;
  explicit LiveWindow(const Options& options);
  void handleEvents();
  void pointer(int x, int y, int phase);
  void key(int code);
  void text(const std::string& text);
  void present(Window* pinned);
  // The pinned window, else the topmost visible one that takes the point.
  Ref<Window> windowAt(Point p) const;

  Options options_;
  std::unique_ptr<Desktop> desktop_;
  Ref<Window> pinned_;
  std::vector<const Window*> lastShown_;
  Ref<Touch> touch_;
  Ref<RunLoopTimer> timer_;
  std::function<void()> quit_;
  unsigned long seenPasses_ = ~0UL;
  bool redraw_ = true;
  long frames_ = 0;
};

}  // namespace platform::ui
