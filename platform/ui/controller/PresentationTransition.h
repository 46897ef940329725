// Waiting for a presentation to settle. A presenter refuses to present
// while one of its presentations or dismissals runs (ViewController.h);
// what asks to present over a sheet that is going away waits here instead.
//
// afterPresentationTransition(c, done) runs `done` once no presentation or
// dismissal of c's presentation host (its root container, or c itself
// when it was presented; the presenter's when that host is itself being
// presented or dismissed) is running: at once when none is, else right
// after the running one has finished, after its own completion. Main
// thread only.
#pragma once

#include <functional>

namespace platform::ui {

class ViewController;

void afterPresentationTransition(ViewController& controller, std::function<void()> done);

}  // namespace platform::ui
