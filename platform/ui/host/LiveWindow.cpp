#include "platform/ui/host/LiveWindow.h"

#include <SDL.h>

#include <cstring>
#include <utility>

#include "platform/Clock.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/controls/TextView.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/view/Window.h"

namespace platform::ui {

namespace {

// Passes run so far: a frame is drawn only after one ran.
unsigned long& passCount() {
  static unsigned long count = 0;
  return count;
}

void countPasses() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  View::make();  // the view layer installs its pass first; ours wraps it
  updateCycle::setPass([] {
    View::runUpdatePass();
    ++passCount();
  });
}

double clockSeconds() {
  return std::chrono::duration<double>(Clock::monotonicNow().time_since_epoch()).count();
}

enum Phase { kDown, kMove, kUp };

// A point of the screen in a window's own space.
Point inWindow(const Window& window, Point p) {
  Rect f = window.frame();
  return {p.x - f.minX(), p.y - f.minY()};
}

}  // namespace

KeyInput::~KeyInput() = default;

struct LiveWindow::Desktop {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0, textureHeight = 0;
  ~Desktop() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

LiveWindow::LiveWindow(const Options& options) : options_(options) {}

std::unique_ptr<LiveWindow> LiveWindow::open(const Options& options, std::string* error) {
  checkMainThread("LiveWindow::open");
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
  if (live->options_.scale <= 0) live->options_.scale = 1;
  live->desktop_ = std::make_unique<Desktop>();
  Rect screen = Screen::mainBounds();
  int w = int(screen.width() * live->options_.scale), h = int(screen.height() * live->options_.scale);
  live->desktop_->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                            w, h, SDL_WINDOW_SHOWN);
  if (live->desktop_->window)
    live->desktop_->renderer = SDL_CreateRenderer(live->desktop_->window, -1, SDL_RENDERER_SOFTWARE);
  if (!live->desktop_->renderer) {
    if (error) *error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  SDL_StartTextInput();
  countPasses();
  // While the window is open the pasteboard is the desktop's clipboard.
  Pasteboard::Desktop clipboard;
  clipboard.read = []() -> std::optional<std::string> {
    checkMainThread("the desktop clipboard");
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* text = SDL_GetClipboardText();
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
    Pasteboard::general().attachDesktop({});
    SDL_StopTextInput();
  }
}

unsigned LiveWindow::desktopWindowID() const { return desktop_ ? SDL_GetWindowID(desktop_->window) : 0; }

void LiveWindow::setWindow(Ref<Window> window) {
  pinned_ = std::move(window);
  redraw_ = true;
}

Ref<Window> LiveWindow::windowAt(Point p) const {
  if (pinned_) return pinned_;
  auto all = Window::visibleWindows();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if ((*it)->hitTest(inWindow(**it, p), nullptr)) return *it;
  return nullptr;
}

void LiveWindow::start() {
  checkMainThread("LiveWindow::start");
  if (timer_) return;
  redraw_ = true;
  timer_ = RunLoopTimer::scheduledOn(RunLoop::main(), Seconds(1.0 / 60), true,
                                     [this](RunLoopTimer&) { displayMark(); });
}

void LiveWindow::stop() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (touch_ && touch_->window.lock()) {
    touch_->phase = TouchPhase::cancelled;
    if (auto w = touch_->window.lock()) w->sendEvent(Event{{touch_}, clockSeconds()});
  }
  touch_.reset();
}

void LiveWindow::displayMark() {
  handleEvents();
  std::vector<const Window*> shown;
  if (pinned_) shown.push_back(pinned_.get());
  else
    for (auto& w : Window::visibleWindows()) shown.push_back(w.get());
  if (shown.empty()) {
    // Nothing to show yet: a blank screen.
    if (std::exchange(redraw_, false)) {
      SDL_SetRenderDrawColor(desktop_->renderer, 0, 0, 0, 255);
      SDL_RenderClear(desktop_->renderer);
      SDL_RenderPresent(desktop_->renderer);
    }
    lastShown_.clear();
    return;
  }
  View::runUpdatePass();
  if (shown != lastShown_) redraw_ = true;
  if (!redraw_ && passCount() == seenPasses_) return;
  lastShown_ = std::move(shown);
  present(pinned_.get());
}

void LiveWindow::handleEvents() {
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
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          redraw_ = true;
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
      case SDL_TEXTINPUT: text(e.text.text); break;
      case SDL_CLIPBOARDUPDATE: Pasteboard::general().noteDesktopChange(); break;
      case SDL_KEYDOWN: key(e.key.keysym.sym); break;
      default: break;
    }
  }
}

void LiveWindow::pointer(int x, int y, int phase) {
  Point p{x / options_.scale, y / options_.scale};
  double now = clockSeconds();
  if (phase == kDown) {
    if (touch_) pointer(x, y, kUp);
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
    if (auto w = touch_->window.lock()) p = inWindow(*w, p);
    touch_->previousLocationInWindow = touch_->locationInWindow;
    touch_->locationInWindow = p;
    touch_->phase = phase == kMove ? TouchPhase::moved : TouchPhase::ended;
    touch_->timestamp = now;
  }
  Ref<Touch> touch = touch_;
  if (phase == kUp) touch_.reset();
  if (touch->view)
    if (auto w = touch->window.lock()) w->sendEvent(Event{{touch}, now});
}

void LiveWindow::text(const std::string& typed) {
  Responder* r = Responder::currentFirstResponder();
  if (auto* input = dynamic_cast<KeyInput*>(r)) {
    input->insertText(typed);
  } else if (auto* field = dynamic_cast<TextField*>(r)) {
    field->insertText(typed);
  } else if (auto* view = dynamic_cast<TextView*>(r)) {
    view->insertText(typed);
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

void LiveWindow::present(Window* pinned) {
  seenPasses_ = passCount();
  redraw_ = false;
  RenderOptions ro;
  ro.scale = options_.scale;
  auto picture = pinned ? Renderer::renderWindow(*pinned, ro) : Renderer::renderScreen(ro);
  seenPasses_ = passCount();  // rendering lays out too
  if (!picture) return;
  auto& bitmap = picture->bitmap();
  Desktop& d = *desktop_;
  if (!d.texture || d.textureWidth != bitmap->width() || d.textureHeight != bitmap->height()) {
    if (d.texture) SDL_DestroyTexture(d.texture);
    d.texture = SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, bitmap->width(),
                                  bitmap->height());
    d.textureWidth = bitmap->width();
    d.textureHeight = bitmap->height();
  }
  if (!d.texture) return;
  SDL_UpdateTexture(d.texture, nullptr, bitmap->pixels().data(), bitmap->width() * 4);
  SDL_RenderClear(d.renderer);
  SDL_RenderCopy(d.renderer, d.texture, nullptr, nullptr);
  SDL_RenderPresent(d.renderer);
  ++frames_;
}

Ref<platform::Image> LiveWindow::screenshot() const {
  if (!desktop_) return nullptr;
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(desktop_->renderer, &w, &h) != 0 || w <= 0 || h <= 0) return nullptr;
  Bytes pixels(size_t(w) * size_t(h) * 4);
  if (SDL_RenderReadPixels(desktop_->renderer, nullptr, SDL_PIXELFORMAT_RGBA32, pixels.data(), w * 4) != 0)
    return nullptr;
  return platform::Image::withPixels(w, h, std::move(pixels));
}

}  // namespace platform::ui
