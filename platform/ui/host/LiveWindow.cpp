/*
 * Shows the toolkit's screen in an SDL window and turns the desktop's mouse, keys and clipboard
 * into toolkit input. Work goes round a loop: new events post pumpEvents() to the main loop,
 * handleEvents() applies them, the update pass ends in passRan(), which gathers damage and arms a
 * one-shot timer, and that timer runs displayMark() to draw into canvas_ and copy the result to
 * the window. The flags redraw_ and resend_ and the list pending_ carry what is still owed from
 * one step to the next. Other threads touch atomics or mutex-guarded flags and post to the main
 * loop; drawing and input stay on the main thread.
 */
#include "platform/ui/host/LiveWindow.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <cairo.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/ui/app/Application.h"
#include "platform/ui/controller/Rotation.h"
#include "platform/ui/controls/Keyboard.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/controls/TextView.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/core/Metrics.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/layer/LayerDamage.h"
#include "platform/ui/render/ScreenDamage.h"
#include "platform/ui/render/ScreenDrawing.h"
#include "platform/ui/view/Window.h"

namespace platform::ui {

namespace {

constexpr double kFrameInterval = 1.0 / 60;

// The live window that the update pass and the desktop's wake-ups reach.
LiveWindow*& current() {
  // Set by start() and cleared by stop(). Queued callbacks look the window up here instead of
  // capturing a pointer, so one that runs after stop() finds null and does nothing.
  static LiveWindow* live = nullptr;
  return live;
}

double clockSeconds() {
  return std::chrono::duration<double>(Clock::monotonicNow().time_since_epoch()).count();
}

enum Phase { kDown, kMove, kUp };

// A point of the screen in a window's own space.
Point inWindow(const Window& window, Point p) {
  // A shift only, in screen points: with a frame at (0, 20), the screen point (10, 50) becomes
  // (10, 30).
  Rect f = window.frame();
  return {p.x - f.minX(), p.y - f.minY()};
}

}  // namespace

KeyInput::~KeyInput() = default;

Viewport Viewport::fit(Size screen, int pixelWidth, int pixelHeight) {
  Viewport v;
  v.width = std::max(pixelWidth, 0);
  v.height = std::max(pixelHeight, 0);
  v.screen = screen;
  // An empty screen or window keeps scale 1 and origin 0, so toScreen() and toPoints() never
  // divide by zero.
  if (screen.width <= 0 || screen.height <= 0 || v.width == 0 || v.height == 0) return v;
  // The tighter side decides. A 320x480 screen in an 800x600 window gets min(2.5, 1.25) = 1.25, is
  // drawn 400x600, and starts at x = (800 - 400) / 2 = 200, y = 0.
  v.scale = std::min(double(v.width) / screen.width, double(v.height) / screen.height);
  v.x = int(std::floor((v.width - screen.width * v.scale) / 2));
  v.y = int(std::floor((v.height - screen.height * v.scale) / 2));
  return v;
}

PixelRect Viewport::toPixels(const Rect& r) const {
  // Inside both the window and the drawn screen.
  double x0 = std::max({double(x) + r.minX() * scale, double(x), 0.0});
  double y0 = std::max({double(y) + r.minY() * scale, double(y), 0.0});
  double x1 = std::min({double(x) + r.maxX() * scale, double(x) + screen.width * scale, double(width)});
  double y1 = std::min({double(y) + r.maxY() * scale, double(y) + screen.height * scale, double(height)});
  // Rounds outwards, so a partly covered pixel counts as damaged. At scale 1.25 and x = 200,
  // points 10 to 20 span 212.5 to 225 and give pixels 212 to 225. The 1e-9 keeps floating-point
  // noise, such as 225.0000000001, from adding a whole pixel.
  int px0 = int(std::floor(x0 + 1e-9)), py0 = int(std::floor(y0 + 1e-9));
  int px1 = int(std::ceil(x1 - 1e-9)), py1 = int(std::ceil(y1 - 1e-9));
  // Empty rects and rects outside the screen end here as a zero rect, which displayMark() drops by
  // its area.
  if (px1 <= px0 || py1 <= py0) return {};
  return {px0, py0, px1 - px0, py1 - py0};
}

// Undoes the scaling but not the rounding of toPixels(): pixels 212 to 225 in the example there
// come back as points 9.6 to 20, slightly more than the 10 to 20 that went in.
Rect Viewport::toPoints(const PixelRect& p) const {
  return Rect::make((p.x - x) / scale, (p.y - y) / scale, p.width / scale, p.height / scale);
}

// The display connection, watched on a thread of its own: when it has
// something to read, the main loop reads the desktop's events; the watch
// waits until it has, so an idle desktop wakes nobody.
class DisplayWatch {
 public:
  // The display descriptor is borrowed; only stop_ is closed here. The thread starts in the body
  // because the mutex, the condition and the flags are declared after thread_ and must be
  // initialised before run() uses them. If eventfd() fails there is no thread, and start() falls
  // back to its poll timer.
  DisplayWatch(int fd, std::function<void()> wake) : fd_(fd), wake_(std::move(wake)) {
    stop_ = eventfd(0, EFD_CLOEXEC);
    if (stop_ >= 0) thread_ = std::thread([this] { run(); });
  }
  ~DisplayWatch() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    // The thread may be asleep in either of two places: this wakes it from the condition wait, the
    // write to stop_ wakes it from poll(). The join comes before close() so that poll() is not
    // left on a closed descriptor.
    cv_.notify_all();
    if (stop_ >= 0) {
      std::uint64_t one = 1;
      ssize_t n = write(stop_, &one, sizeof one);
      (void)n;
    }
    if (thread_.joinable()) thread_.join();
    if (stop_ >= 0) close(stop_);
  }
  DisplayWatch(const DisplayWatch&) = delete;
  DisplayWatch& operator=(const DisplayWatch&) = delete;
  bool isWatching() const { return thread_.joinable(); }
  // The main loop has read what there was.
  void drained() {
    {
      std::lock_guard lock(mutex_);
      waiting_ = false;
    }
    cv_.notify_all();
  }

 private:
  void run() {
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
      int n = poll(fds, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Checked before the display, so a request to stop wins even when events are waiting as
      // well.
      if (fds[1].revents) return;
      if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      std::unique_lock lock(mutex_);
      if (quit_) return;
      // Set before wake_(), because the main loop may call drained() before this thread reaches
      // its wait; the predicate then finds the flag already cleared and no wake-up is lost. The
      // lock is released around wake_() so that drained() need not wait for it.
      waiting_ = true;
      lock.unlock();
      wake_();
      lock.lock();
      // Unread data keeps the descriptor readable, so without this wait poll() would return at
      // once and the loop would flood the main loop with wake-ups.
      cv_.wait(lock, [this] { return !waiting_ || quit_; });
      if (quit_) return;
      // A connection that hung up stays readable: the program ends through SDL then.
      if (fds[0].revents & (POLLHUP | POLLERR)) return;
    }
  }

  int fd_;
  int stop_ = -1;
  std::function<void()> wake_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool waiting_ = false;
  bool quit_ = false;
};

struct LiveWindow::Desktop {
  SDL_Window* window = nullptr;
  std::unique_ptr<DisplayWatch> watch;
  // pumping is true while handleEvents() reads, so events that SDL adds during that read queue no
  // further pump. pumpQueued is true from the posting of a pump until pumpEvents() begins, which
  // folds a burst of events into one call.
  std::atomic<bool> pumping{false};
  std::atomic<bool> pumpQueued{false};
  ~Desktop() {
    // The watch goes first: its thread polls the connection that SDL closes when video shuts down.
    // A Desktop is created only after SDL_InitSubSystem() succeeded, so the quit call below
    // balances it.
    watch.reset();
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

LiveWindow::LiveWindow(const Options& options) : options_(options) {}

void LiveWindow::installPassHook() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  View::make();  // the view layer installs its pass first; ours wraps it
  // The hook stays installed for the life of the program. It asks for current() on each pass, so
  // with no running live window it amounts to the view layer's pass alone.
  updateCycle::setPass([] {
    View::runUpdatePass();
    if (auto* live = current()) live->passRan();
  });
}

// SDL adds an event (read from the display, or pushed by anyone): make sure
// the main loop reads it soon. Any thread.
int LiveWindow::eventAdded(void* self, SDL_Event*) {
  auto* live = static_cast<LiveWindow*>(self);
  Desktop* d = live->desktop_.get();
  // The order of the tests matters: exchange() sets the flag, so it must run only when a pump
  // really will be posted. The first event finds false and posts; later ones find true and return.
  if (!d || d->pumping.load() || d->pumpQueued.exchange(true)) return 0;
  RunLoop::main().perform([] {
    if (auto* l = current()) l->pumpEvents();
  });
  return 0;
}

std::unique_ptr<LiveWindow> LiveWindow::open(const Options& options, std::string* error) {
  checkMainThread("LiveWindow::open");
  // SDL would otherwise catch SIGINT and SIGTERM and turn them into quit events. It reads this
  // hint while initialising, so it has to be set before SDL_InitSubSystem().
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A touch is ours to make from the mouse; no made-up touches from SDL.
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  // We draw in software: the window takes our pixels straight, so SDL loads
  // no OpenGL driver behind the window surface (and unloads none at the end).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = std::string("no display: ") + SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<LiveWindow> live(new LiveWindow(options));
  // Written as a negated comparison so that NaN is replaced too, along with zero and negative
  // scales.
  if (!(live->options_.scale > 0)) live->options_.scale = 1;
  live->desktop_ = std::make_unique<Desktop>();
  Rect screen = interfaceScreenBounds();
  int w = int(std::lround(screen.width() * live->options_.scale));
  int h = int(std::lround(screen.height() * live->options_.scale));
  live->desktop_->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                            w, h, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (!live->desktop_->window || !SDL_GetWindowSurface(live->desktop_->window)) {
    if (error) *error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  // A first guess from the size asked for. The desktop may give another size, and ensureCanvas()
  // fits again from the real surface.
  live->viewport_ = Viewport::fit(screen.size, w, h);
  SDL_StartTextInput();
  installPassHook();
  // While the window is open the pasteboard is the desktop's clipboard.
  Pasteboard::Desktop clipboard;
  clipboard.read = []() -> std::optional<std::string> {
    checkMainThread("the desktop clipboard");
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* text = SDL_GetClipboardText();
    // SDL allocates this text, so it is copied and then released with SDL_free(). An empty
    // optional stands for no text at all, as distinct from an empty string.
    if (!text) return std::nullopt;
    std::string copy(text);
    SDL_free(text);
    return copy;
  };
  clipboard.write = [](const std::string& text) {
    checkMainThread("the desktop clipboard");
    SDL_SetClipboardText(text.c_str());
  };
  Pasteboard::general().attachDesktop(std::move(clipboard));
  return live;
}

LiveWindow::~LiveWindow() {
  stop();
  if (desktop_) {
    // Detached before desktop_ is destroyed, which happens after this body, because the clipboard
    // functions call into SDL video.
    Pasteboard::general().attachDesktop({});
    SDL_StopTextInput();
  }
}

unsigned LiveWindow::desktopWindowID() const { return desktop_ ? SDL_GetWindowID(desktop_->window) : 0; }

void LiveWindow::setWindow(Ref<Window> window) {
  // Null unpins: windowAt(), shownNow() and the drawing then go by the visible windows again.
  pinned_ = std::move(window);
  setNeedsFullRedraw();
}

void LiveWindow::setNeedsFullRedraw() {
  redraw_ = true;
  scheduleFrame();
}

Ref<Window> LiveWindow::windowAt(Point p) const {
  if (pinned_) return pinned_;
  auto all = Window::visibleWindows();
  // Walks the windows from last to first, since later ones are drawn on top. A pinned window has
  // been returned above without a hit test, so pointer() may still find no view in it.
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if ((*it)->hitTest(inWindow(**it, p), nullptr)) return *it;
  return nullptr;
}

void LiveWindow::start() {
  checkMainThread("LiveWindow::start");
  if (running_ || !desktop_) return;
  running_ = true;
  current() = this;
  redraw_ = true;
  SDL_AddEventWatch(&LiveWindow::eventAdded, this);
  SDL_SysWMinfo info;
  // SDL compares this version with its own and refuses the query when it is not filled in.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(desktop_->window, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
    desktop_->watch = std::make_unique<DisplayWatch>(ConnectionNumber(info.info.x11.display), [] {
      RunLoop::main().perform([] {
        if (auto* l = current()) l->pumpEvents();
      });
    });
  }
  if (!desktop_->watch || !desktop_->watch->isWatching()) {
    // No connection to watch (another video driver): look for events at the frame rate.
    pollTimer_ = RunLoopTimer::scheduledOn(RunLoop::main(), Seconds(kFrameInterval), true,
                                           [this](RunLoopTimer&) { handleEvents(); });
  }
  scheduleFrame();
}

void LiveWindow::stop() {
  if (running_) {
    SDL_DelEventWatch(&LiveWindow::eventAdded, this);
    if (desktop_) desktop_->watch.reset();
  }
  running_ = false;
  // Another live window may have been started since and taken the place; it is left there.
  if (current() == this) current() = nullptr;
  if (frameTimer_) frameTimer_->invalidate();
  frameTimer_.reset();
  if (pollTimer_) pollTimer_->invalidate();
  pollTimer_.reset();
  // A touch still held is ended as cancelled, so the view following it is not left waiting for a
  // release that will not come.
  if (touch_ && touch_->window.lock()) {
    touch_->phase = TouchPhase::cancelled;
    if (auto w = touch_->window.lock()) w->sendEvent(Event{{touch_}, clockSeconds()});
  }
  touch_.reset();
}

bool LiveWindow::framePending() const { return frameTimer_ && frameTimer_->isValid(); }

void LiveWindow::scheduleFrame() {
  if (!running_ || framePending()) return;
  // At most one frame a display interval.
  double since = std::chrono::duration<double>(Clock::monotonicNow() - lastPresent_).count();
  // If the last frame was 10 ms ago the wait is 16.7 - 10 = 6.7 ms. After a long idle time the
  // difference is negative and the wait is 1 ms, so the first change shows almost at once.
  double wait = std::clamp(kFrameInterval - since, 0.001, kFrameInterval);
  frameTimer_ = RunLoopTimer::scheduledOn(RunLoop::main(), Seconds(wait), false, [this](RunLoopTimer&) {
    // Cleared before drawing: framePending() is then false, and a change found during
    // displayMark() can arm the next frame.
    frameTimer_.reset();
    displayMark();
  });
}

void LiveWindow::passRan() {
  // displayMark() runs the view pass and gathers by itself, so a pass that happens inside it must
  // not gather or schedule a second time.
  if (inMark_ || !running_ || !desktop_) return;
  gather();
  if (redraw_ || resend_ || !pending_.empty()) scheduleFrame();
}

std::vector<const Window*> LiveWindow::shownNow() const {
  std::vector<const Window*> shown;
  if (pinned_) shown.push_back(pinned_.get());
  else
    for (auto& w : Window::visibleWindows()) shown.push_back(w.get());
  return shown;
}

// A fingerprint to compare between looks: empty when hidden, else the frame and the shade. A
// change in the keyboard that alters neither is not noticed through this string.
std::string LiveWindow::keyboardState() const {
  if (!Keyboard::isVisible()) return {};
  return toString(Keyboard::frame()) + (Keyboard::isDark() ? " dark" : " light");
}

void LiveWindow::gather() {
  std::vector<const Window*> shown = shownNow();
  // The order counts too, so bringing a window forward redraws the whole screen. The stored
  // pointers are compared but not followed, so they may outlive their windows.
  if (shown != lastShown_) redraw_ = true;
  lastShown_ = shown;
  const Rect screen = Rect{{0, 0}, viewport_.screen};
  std::string bar = screenDrawing::statusBarState();
  if (bar != lastStatusBar_)
    pending_.push_back(pinned_ ? Rect::make(0, 0, screen.width(), metrics::kStatusBarHeight)
                               : screenDrawing::statusBarArea());
  lastStatusBar_ = std::move(bar);
  std::string keyboard = keyboardState();
  if (keyboard != lastKeyboard_) {
    // Both places are damaged: the old one to uncover what lay beneath, the new one to draw the
    // keys. When the keyboard was hidden the old frame is empty.
    pending_.push_back(lastKeyboardFrame_);
    if (Keyboard::isVisible()) pending_.push_back(Keyboard::frame());
  }
  lastKeyboard_ = std::move(keyboard);
  lastKeyboardFrame_ = Keyboard::isVisible() ? Keyboard::frame() : Rect{};
  std::vector<Layer*> roots;
  for (const Window* w : shown) roots.push_back(&w->layer());
  // A pinned window is drawn at the origin, so its damage moves by the same amount: a frame at (0,
  // 20) gives the offset (0, -20).
  Point offset = pinned_ ? Point{-pinned_->frame().minX(), -pinned_->frame().minY()} : Point{0, 0};
  for (const Rect& r : ScreenDamage::collect(roots, offset, screen)) pending_.push_back(r);
  // Passes can run more often than frames; merging keeps the list from growing with each of them.
  if (pending_.size() > 64) pending_ = ScreenDamage::merged(std::move(pending_));
}

bool LiveWindow::ensureCanvas() {
  // Asked for anew each time instead of being kept, because SDL replaces the surface when the
  // window is resized and the old pointer is then invalid.
  SDL_Surface* surface = SDL_GetWindowSurface(desktop_->window);
  if (!surface) return false;
  if (canvas_ && canvas_->pixelWidth() == surface->w && canvas_->pixelHeight() == surface->h) return true;
  viewport_ = Viewport::fit(interfaceScreenBounds().size, surface->w, surface->h);
  // The size is in points and the scale brings it back to pixels: 800 pixels at 1.25 are 640
  // points, which make 800 pixels again. The canvas covers the black borders as well as the
  // screen.
  canvas_ = GraphicsContext::imageContext({surface->w / viewport_.scale, surface->h / viewport_.scale}, true,
                                          viewport_.scale);
  if (!canvas_) return false;
  redraw_ = true;
  return canvas_->pixelWidth() == surface->w && canvas_->pixelHeight() == surface->h;
}

void LiveWindow::displayMark() {
  handleEvents();
  if (!desktop_) return;
  inMark_ = true;
  View::runUpdatePass();
  // Must come before gather(): a new canvas sets redraw_, and gather() limits its damage to the
  // fitted viewport_.screen. On failure redraw_ and pending_ are kept for a later frame.
  if (!ensureCanvas()) {
    inMark_ = false;
    return;
  }
  gather();
  const Rect screen = Rect{{0, 0}, viewport_.screen};
  // Taken and reset before drawing, so a full redraw requested while the frame is drawn survives
  // for the next one.
  const bool full = std::exchange(redraw_, false);
  std::vector<PixelRect> pixels;
  if (full) {
    pixels.push_back(viewport_.toPixels(screen));
  } else {
    for (const Rect& r : ScreenDamage::merged(std::move(pending_))) {
      PixelRect p = viewport_.toPixels(r);
      if (p.area() > 0) pixels.push_back(p);
    }
  }
  // Leaves a moved-from list in a known state, and in the full case drops damage that the
  // whole-screen redraw covers.
  pending_.clear();
  if (pixels.empty()) {
    // Nothing changed but the desktop lost its copy: the window surface still holds the last
    // picture, so it is sent again without drawing, and this does not count as a frame.
    if (std::exchange(resend_, false)) SDL_UpdateWindowSurface(desktop_->window);
    inMark_ = false;
    return;
  }
  std::vector<Rect> clip;
  // The clip is made from the rounded pixels, not from the damage itself, so that what is redrawn
  // matches what upload() sends, with no half-covered pixels at the edges.
  for (const PixelRect& p : pixels) clip.push_back(viewport_.toPoints(p));
  canvas_->save();
  // The canvas works in points, so the pixel origin is divided by the scale: 200 pixels at 1.25
  // are 160 points.
  canvas_->translate(viewport_.x / viewport_.scale, viewport_.y / viewport_.scale);
  if (lastShown_.empty()) {
    // Nothing to show yet: a blank screen.
    canvas_->setFillColor(Color::black());
    canvas_->fillRect(screen);
  } else {
    screenDrawing::drawScreen(*canvas_, clip, pinned_.get());
  }
  canvas_->restore();
  if (full || std::exchange(resend_, false)) {
    // The black around the screen too.
    upload({PixelRect{0, 0, viewport_.width, viewport_.height}});
  } else {
    upload(pixels);
  }
  lastPresent_ = Clock::monotonicNow();
  ++frames_;
  inMark_ = false;
  // What the desktop sent while we drew (the pass after this turn looks for changes).
  handleEvents();
}

void LiveWindow::upload(const std::vector<PixelRect>& rects) {
  SDL_Surface* surface = SDL_GetWindowSurface(desktop_->window);
  if (!surface || !canvas_) return;
  cairo_surface_t* picture = cairo_get_target(canvas_->cairo());
  // cairo may hold back drawing; its memory must not be read directly before this.
  cairo_surface_flush(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const unsigned char* src = cairo_image_surface_get_data(picture);
  const Uint32 format = surface->format->format;
  // cairo's ARGB32 is ARGB8888; a window without alpha (RGB888) reads the same words.
  const bool same = format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  std::vector<SDL_Rect> sent;
  for (const PixelRect& r : rects) {
    int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    int x1 = std::min({r.x + r.width, surface->w, canvas_->pixelWidth()});
    int y1 = std::min({r.y + r.height, surface->h, canvas_->pixelHeight()});
    if (x1 <= x0 || y1 <= y0) continue;
    // Four bytes a pixel. With a stride of 3200, pixel (212, 10) lies at 10 * 3200 + 212 * 4 =
    // 32848. The target has its own pitch and pixel size, hence the copy row by row.
    const unsigned char* from = src + size_t(y0) * size_t(stride) + size_t(x0) * 4;
    auto* to = static_cast<unsigned char*>(surface->pixels) + size_t(y0) * size_t(surface->pitch) +
               size_t(x0) * size_t(surface->format->BytesPerPixel);
    if (same) {
      for (int y = y0; y < y1; ++y, from += stride, to += surface->pitch) std::memcpy(to, from, size_t(x1 - x0) * 4);
    } else {
      SDL_ConvertPixels(x1 - x0, y1 - y0, SDL_PIXELFORMAT_ARGB8888, from, stride, format, to, surface->pitch);
    }
    sent.push_back(SDL_Rect{x0, y0, x1 - x0, y1 - y0});
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  lastUpload_.clear();
  for (auto& r : sent) lastUpload_.push_back({r.x, r.y, r.w, r.h});
  if (!sent.empty()) SDL_UpdateWindowSurfaceRects(desktop_->window, sent.data(), int(sent.size()));
}

void LiveWindow::pumpEvents() {
  // Cleared before reading, so that an event arriving from here on can queue a new pump. The watch
  // is released after reading, or it would find the same data again.
  if (desktop_) desktop_->pumpQueued = false;
  handleEvents();
  if (desktop_ && desktop_->watch) desktop_->watch->drained();
}

void LiveWindow::handleEvents() {
  if (!desktop_) return;
  desktop_->pumping = true;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        if (quit_)
          quit_();
        else
          RunLoop::main().stop();
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          redraw_ = true;
          scheduleFrame();
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
          // The desktop lost what it showed; the picture is still ours.
          resend_ = true;
          scheduleFrame();
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) pointer(e.button.x, e.button.y, kDown);
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.state & SDL_BUTTON_LMASK) pointer(e.motion.x, e.motion.y, kMove);
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) pointer(e.button.x, e.button.y, kUp);
        break;
      // Printable characters arrive here as UTF-8, already composed by the keyboard layout; key()
      // handles just backspace, return and the enter key.
      case SDL_TEXTINPUT: text(e.text.text); break;
      case SDL_CLIPBOARDUPDATE: Pasteboard::general().noteDesktopChange(); break;
      case SDL_KEYDOWN:
        if ((e.key.keysym.mod & KMOD_CTRL) && (e.key.keysym.sym == SDLK_RIGHT || e.key.keysym.sym == SDLK_LEFT))
          turn(e.key.keysym.sym == SDLK_RIGHT);
        else
          key(e.key.keysym.sym);
        break;
      default: break;
    }
    if (!desktop_) break;
  }
  if (desktop_) desktop_->pumping = false;
}

void LiveWindow::pointer(int x, int y, int phase) {
  // Window coordinates to pixels (the same on X11), then through the fit.
  int ww = 0, wh = 0;
  SDL_GetWindowSize(desktop_->window, &ww, &wh);
  // Mouse positions are in window units, which on a high-density display are larger than pixels: a
  // 400-wide window with 800 pixels has the factor 2, so x = 100 becomes pixel 200.
  double fx = ww > 0 && viewport_.width > 0 ? double(viewport_.width) / ww : 1;
  double fy = wh > 0 && viewport_.height > 0 ? double(viewport_.height) / wh : 1;
  Point p = viewport_.toScreen(x * fx, y * fy);
  double now = clockSeconds();
  if (phase == kDown) {
    // A press while a touch is still held means its release was missed; the old touch is ended
    // first, so there is one at a time.
    if (touch_) pointer(x, y, kUp);
    if (!viewport_.showsPoint(p)) return;  // on the black around the screen
    // Brings the layout up to date, so the hit test sees the views where they belong now.
    View::runUpdatePass();
    Ref<Window> window = windowAt(p);
    if (!window) return;
    p = inWindow(*window, p);
    touch_ = makeRef<Touch>();
    touch_->locationInWindow = touch_->previousLocationInWindow = p;
    touch_->window = window;
    touch_->phase = TouchPhase::began;
    touch_->timestamp = now;
    Event probe{{touch_}, now};
    touch_->view = window->hitTest(p, &probe);
  } else {
    if (!touch_) return;
    // If the window is gone, p stays in screen space, which does no harm: no event is sent below.
    // Positions off the screen are passed on, so a drag may leave it.
    if (auto w = touch_->window.lock()) p = inWindow(*w, p);
    touch_->previousLocationInWindow = touch_->locationInWindow;
    touch_->locationInWindow = p;
    touch_->phase = phase == kMove ? TouchPhase::moved : TouchPhase::ended;
    touch_->timestamp = now;
  }
  // touch_ is let go before the event is sent. A handler that calls stop() during the release then
  // finds no touch to cancel after it has ended.
  Ref<Touch> touch = touch_;
  if (phase == kUp) touch_.reset();
  if (touch->view)
    if (auto w = touch->window.lock()) w->sendEvent(Event{{touch}, now});
}

void LiveWindow::text(const std::string& typed) {
  Responder* r = Responder::currentFirstResponder();
  // KeyInput is tried first, so a text field that implements it takes this path. With no first
  // responder the casts give null and the text is dropped.
  if (auto* input = dynamic_cast<KeyInput*>(r)) {
    input->insertText(typed);
  } else if (auto* field = dynamic_cast<TextField*>(r)) {
    field->insertText(typed);
  } else if (auto* view = dynamic_cast<TextView*>(r)) {
    view->insertText(typed);
  }
}

void LiveWindow::turn(bool clockwise) {
  // The interface orientations a device turning clockwise passes through.
  static constexpr InterfaceOrientation kClockwise[] = {
      InterfaceOrientation::portrait, InterfaceOrientation::landscapeLeft, InterfaceOrientation::portraitUpsideDown,
      InterfaceOrientation::landscapeRight};
  const InterfaceOrientation now = Application::shared().statusBarOrientation();
  int at = 0;
  while (at < 4 && kClockwise[at] != now) ++at;
  if (at == 4) at = 0;
  for (int step = 1; step < 4; ++step) {
    // From landscapeLeft (1), clockwise tries 2, 3, 0 and the other way (1 + 3) % 4 = 0, then 3,
    // 2. A refused orientation is skipped, and if the three are refused nothing changes.
    const InterfaceOrientation to = kClockwise[(at + (clockwise ? step : 4 - step)) % 4];
    if (!rotateInterface(to)) continue;
    if (desktop_) {
      // The desktop window takes the turned screen's shape.
      const Size screen = interfaceScreenBounds().size;
      int ww = 0, wh = 0;
      SDL_GetWindowSize(desktop_->window, &ww, &wh);
      // The sides are swapped only when the shapes disagree: a 640x960 window becomes 960x640 once
      // the screen is wide. If the screen kept its shape, the window does too.
      if ((screen.width > screen.height) != (ww > wh)) SDL_SetWindowSize(desktop_->window, wh, ww);
    }
    // Dropping the canvas forces ensureCanvas() to fit again. The surface may keep its size while
    // the screen has turned, and the size check alone would then keep the old viewport.
    canvas_.reset();
    setNeedsFullRedraw();
    return;
  }
}

void LiveWindow::key(int code) {
  Responder* r = Responder::currentFirstResponder();
  auto* input = dynamic_cast<KeyInput*>(r);
  if (code == SDLK_BACKSPACE) {
    if (input) {
      input->deleteBackward();
    } else if (auto* field = dynamic_cast<TextField*>(r)) {
      std::string t = field->text();
      // One character back: drop UTF-8 continuation bytes with it.
      while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80) t.pop_back();
      // For "é", bytes C3 A9, the loop drops A9 and this line drops C3; an ASCII letter goes by
      // this line alone.
      if (!t.empty()) t.pop_back();
      field->setText(t);
      updateCycle::requestPass();
    } else if (auto* view = dynamic_cast<TextView*>(r)) {
      view->deleteBackward();
    }
  } else if (code == SDLK_RETURN || code == SDLK_KP_ENTER) {
    // Return in a text field is its return key: the form moves on or is sent.
    if (input)
      input->pressReturn();
    else if (auto* field = dynamic_cast<TextField*>(r))
      field->pressReturn();
    else if (auto* view = dynamic_cast<TextView*>(r))
      view->pressReturn();
  }
}

Ref<platform::Image> LiveWindow::screenshot() const {
  if (!desktop_) return nullptr;
  // Reads the window's surface and not canvas_, so damage not yet uploaded does not show.
  SDL_Surface* surface = SDL_GetWindowSurface(desktop_->window);
  if (!surface || surface->w <= 0 || surface->h <= 0) return nullptr;
  int w = surface->w, h = surface->h;
  Bytes pixels(size_t(w) * size_t(h) * 4);
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  int rc = SDL_ConvertPixels(w, h, surface->format->format, surface->pixels, surface->pitch, SDL_PIXELFORMAT_RGBA32,
                             pixels.data(), w * 4);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (rc != 0) return nullptr;
  // Opaque: what the desktop shows has no alpha of its own.
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  return platform::Image::withPixels(w, h, std::move(pixels));
}

}  // namespace platform::ui
