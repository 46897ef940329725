// What the screen shows, as text: one line for the screen, then every
// visible window in the order it is drawn and, below each, the views it
// shows, one line a view, indented by depth. The program writes it on
// request (SIGUSR2) for a person or a test driving the live window to read
// back what is on the screen.
//
//   screen 320x568 scale=2 device=phone system=8.0 orientation=1
//   window Window frame=0,0,320,568 level=0 key
//     View frame=0,20,320,548 visible=0,20,320,548 bg=...
//       Label frame=15,31,200,21 visible=15,31,200,21 text="Movies" ...
//
// Frames are in screen points (the live window's pixels divided by its
// scale), whatever view holds them; "visible" is the part not clipped by a
// clipping ancestor or the screen ("offscreen" when nothing is). Hidden and
// fully transparent views and what they hold are left out. The attributes
// after the frames are the view's own description (text, title, image,
// accessibility label, ...). "keyboard frame=..." ends the window that the
// keyboard stands over. Main thread only.
#pragma once

#include <string>

namespace platform::ui {

std::string screenDumpText();

}  // namespace platform::ui
