// The live window: the toolkit's screen in a real window on the desktop
// (SDL2), for a person to use the program.
//
// Contract (main thread only):
// - open() makes the desktop window, resizable, at the screen's size in
//   points (the device profile's) times `scale`; it fails with a message
//   when there is no display. Whatever size the desktop gives the window,
//   the screen is drawn at the largest scale at which it fits whole,
//   centred, black around it (Viewport), and the mouse maps back through
//   the same fit: a click lands on what is drawn under it.
// - start() follows the desktop's events (woken by the display
//   connection, never by a clock) and draws a frame only when something
//   shown changed since the last one: a layer (Layer.h), the windows
//   shown, the status bar, the keyboard, or the desktop's window (resized,
//   exposed). A frame draws only the damaged areas (ScreenDamage) into a
//   picture kept across frames, in cairo's pixel layout, which is the
//   desktop's, and sends only those pixels to the desktop; frames come at
//   most 60 a second. With nothing changing there is no frame and no
//   wake-up; a timer that moves something (a scroll, a playing video)
//   gets frames at its own rate, and they stop when it does.
// - The pinned window is drawn alone at the origin, else the whole screen
//   (every visible window in order, as Renderer::renderScreen).
// - The mouse is one touch: the left button down on the drawn screen
//   begins it in the pinned window, else in the topmost visible window
//   whose hit test finds a view; moves while held move it, the release
//   ends it.
// - Keys go to the first responder: typed text to insertText(), backspace
//   to deleteBackward(), return to pressReturn() of a KeyInput; a plain
//   TextField takes typed text and backspace.
// - Ctrl+Right and Ctrl+Left turn the device a quarter clockwise or back
//   (as a simulator's rotate keys; past an orientation it does not
//   support): the interface turns (controller/Rotation.h) and, where the
//   screen turns with it (system 8 on), the desktop window takes the
//   turned shape.
// - Closing the desktop window stops the main run loop (or calls the quit
//   handler when one is set).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Image.h"
#include "platform/Ref.h"
#include "platform/RunLoop.h"
#include "platform/ui/core/Geometry.h"

union SDL_Event;

namespace platform::ui {

class GraphicsContext;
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

// Whole pixels of the desktop window.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
  long area() const { return long(width) * long(height); }
};

// Where the screen lies in a desktop window of some size: the largest
// scale at which it fits whole, centred on whole pixels.
struct Viewport {
  double scale = 1;  // window pixels per point
  int x = 0, y = 0;  // the screen's origin, window pixels
  int width = 0, height = 0;  // the window's pixels
  Size screen;

  static Viewport fit(Size screen, int pixelWidth, int pixelHeight);
  // A window pixel position to a point of the screen (outside it when the
  // position is on the black around the screen).
  Point toScreen(double px, double py) const { return {(px - x) / scale, (py - y) / scale}; }
  bool showsPoint(Point p) const {
    return p.x >= 0 && p.y >= 0 && p.x < screen.width && p.y < screen.height;
  }
  // The whole pixels that show `r` (screen points), inside the window.
  PixelRect toPixels(const Rect& r) const;
  // The screen points those pixels show.
  Rect toPoints(const PixelRect& p) const;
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
  bool isRunning() const { return running_; }

  // Reads the desktop's events, then draws a frame now if something
  // changed (the frame timer calls it).
  void displayMark();
  // Whether a frame is due (something changed since the last one).
  bool framePending() const;
  // The next frame draws the whole screen.
  void setNeedsFullRedraw();
  // Frames drawn and sent to the desktop.
  long framesPresented() const { return frames_; }
  // The pixels the last frame sent (window pixels).
  const std::vector<PixelRect>& lastUpload() const { return lastUpload_; }
  // The desktop window's pixels as presented last (RGBA).
  Ref<platform::Image> screenshot() const;
  // Window pixels per screen point now.
  double scale() const { return viewport_.scale; }
  const Viewport& viewport() const { return viewport_; }
  // The desktop window's id, for events made up by tests.
  unsigned desktopWindowID() const;

 private:
  struct Desktop;
  explicit LiveWindow(const Options& options);
  static void installPassHook();
  static int eventAdded(void* self, SDL_Event* event);
  void passRan();
  void pumpEvents();
  void handleEvents();
  void scheduleFrame();
  // Reads what changed since the last look into pending_.
  void gather();
  std::vector<const Window*> shownNow() const;
  std::string keyboardState() const;
  bool ensureCanvas();
  void upload(const std::vector<PixelRect>& rects);
  void pointer(int x, int y, int phase);
  void key(int code);
  // A quarter turn of the device, clockwise or back.
  void turn(bool clockwise);
  void text(const std::string& text);
  // The pinned window, else the topmost visible one that takes the point.
  Ref<Window> windowAt(Point p) const;

  Options options_;
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<GraphicsContext> canvas_;
  Viewport viewport_;
  Ref<Window> pinned_;
  std::vector<const Window*> lastShown_;
  std::vector<Rect> pending_;  // damaged screen areas not drawn yet
  std::string lastStatusBar_;
  std::string lastKeyboard_;
  Rect lastKeyboardFrame_;
  Ref<Touch> touch_;
  Ref<RunLoopTimer> frameTimer_;
  Ref<RunLoopTimer> pollTimer_;  // only where the display connection cannot wake us
  std::function<void()> quit_;
  TimePoint lastPresent_{};
  bool running_ = false;
  bool redraw_ = true;
  bool resend_ = false;
  bool inMark_ = false;
  long frames_ = 0;
  std::vector<PixelRect> lastUpload_;
};

}  // namespace platform::ui
