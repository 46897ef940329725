// The live window under a private Xvfb server: a click made up as a desktop
// mouse event taps a table row through the real hit test and the next
// frame on the desktop shows it. Skipped only when Xvfb cannot start.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/RunLoop.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/host/LiveWindow.h"
#include "platform/ui/table/TableView.h"
#include "tests/support/UITestSupport.h"

extern char** environ;

using namespace platform::ui;

namespace {

// Xvfb on a display number it picks itself (-displayfd), stopped at the end.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x1000x24", "-nolisten", "tcp",
                          "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      close(fds[0]);
      return;
    }
    // The server writes its display number once it is ready.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    for (int waited = 0; waited < 10000 && number.find('\n') == std::string::npos; waited += 100) {
      if (poll(&p, 1, 100) > 0) {
        char buf[16];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
      }
    }
    close(fds[0]);
    if (number.find('\n') != std::string::npos) display_ = ":" + number.substr(0, number.find('\n'));
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The X11 display for SDL while it lives; the environment before after.
class UseDisplay {
 public:
  explicit UseDisplay(const std::string& display) {
    const char* old = std::getenv("DISPLAY");
    if (old) saved_ = old;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
  }
  ~UseDisplay() {
    if (saved_)
      setenv("DISPLAY", saved_->c_str(), 1);
    else
      unsetenv("DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
  }

 private:
  std::optional<std::string> saved_;
};

class Rows : public platform::Object, public TableViewDataSource, public TableViewDelegate {
 public:
  long numberOfRowsInSection(TableView&, long) override { return 5; }
  Ref<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& p) override {
    auto cell = TableViewCell::withStyle(TableViewCellStyle::defaultStyle, "");
    cell->textLabel().setText("Row " + std::to_string(p.row));
    return cell;
  }
};

class LiveWindowTest : public zelk::test::UITest {};

bool differ(const platform::Image& a, const platform::Image& b) {
  return a.width() != b.width() || a.height() != b.height() || a.pixels() != b.pixels();
}

TEST_F(LiveWindowTest, AClickOnARowSelectsItAndTheScreenShowsIt) {
  Xvfb xvfb;
  if (xvfb.display().empty()) GTEST_SKIP() << "Xvfb cannot start here";
  UseDisplay display(xvfb.display());

  auto window = Window::make();
  auto rows = makeRef<Rows>();
  auto table = View::make<TableView>(window->bounds());
  table->setDataSource(rows);
  table->setDelegate(rows);
  window->addSubview(table);
  window->makeKeyAndVisible();

  std::string error;
  {
    auto live = LiveWindow::open({2, "test"}, &error);
    ASSERT_TRUE(live) << error;
    live->start();
    auto& loop = platform::RunLoop::main();
    ASSERT_TRUE(loop.runUntil([&] { return live->framesPresented() >= 1; }, platform::Seconds(10)));
    auto before = live->screenshot();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->width(), 640);

    // A click in the middle of row 2, as the desktop delivers it.
    Rect row = table->rectForRowAtIndexPath({0, 2});
    Point p = table->convertPointToWindow({row.midX(), row.midY()});
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      SDL_Event e{};
      e.type = type;
      e.button.windowID = live->desktopWindowID();
      e.button.button = SDL_BUTTON_LEFT;
      e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.button.clicks = 1;
      e.button.x = int(p.x * live->scale());
      e.button.y = int(p.y * live->scale());
      ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    long framesBefore = live->framesPresented();
    ASSERT_TRUE(loop.runUntil([&] { return table->indexPathForSelectedRow().has_value(); }, platform::Seconds(10)));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
    ASSERT_TRUE(loop.runUntil([&] { return live->framesPresented() > framesBefore; }, platform::Seconds(10)));
    auto after = live->screenshot();
    ASSERT_TRUE(after);
    EXPECT_TRUE(differ(*before, *after));
    // The selected row's background changed; the row above it did not.
    int x = 560, yRow = int(p.y * 2), yAbove = int(table->convertPointToWindow({0, row.minY() - 22}).y * 2);
    auto at = [](const platform::Image& img, int x, int y) {
      const auto* px = img.pixels().data() + (size_t(y) * size_t(img.width()) + size_t(x)) * 4;
      return std::tuple(px[0], px[1], px[2]);
    };
    EXPECT_NE(at(*before, x, yRow), at(*after, x, yRow));
    EXPECT_EQ(at(*before, x, yAbove), at(*after, x, yAbove));
    live->stop();
  }
}

// While the window is open the general pasteboard is the desktop's
// clipboard, both ways; closed, the pasteboard is its own again.
TEST_F(LiveWindowTest, ThePasteboardIsTheDesktopClipboardWhileTheWindowIsOpen) {
  Xvfb xvfb;
  if (xvfb.display().empty()) GTEST_SKIP() << "Xvfb cannot start here";
  UseDisplay display(xvfb.display());
  auto& pasteboard = Pasteboard::general();
  pasteboard.setString(std::string("kept before"));
  {
    std::string error;
    auto live = LiveWindow::open({1, "test"}, &error);
    ASSERT_TRUE(live) << error;
    pasteboard.setString(std::string("http://example.com/a"));
    char* desktop = SDL_GetClipboardText();
    ASSERT_TRUE(desktop);
    EXPECT_STREQ(desktop, "http://example.com/a");
    SDL_free(desktop);

    const long before = pasteboard.changeCount();
    ASSERT_EQ(SDL_SetClipboardText("https://example.com/b"), 0) << SDL_GetError();
    EXPECT_EQ(pasteboard.string(), "https://example.com/b");
    const long after = pasteboard.changeCount();
    EXPECT_GT(after, before);
    EXPECT_EQ(pasteboard.changeCount(), after) << "the same contents read again are no change";
  }
  EXPECT_EQ(pasteboard.string(), "http://example.com/a") << "the last text set here";
  pasteboard.setString(std::nullopt);
}

}  // namespace
