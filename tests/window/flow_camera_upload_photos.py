#!/usr/bin/env python3
"""Camera upload from start to end, signed in: Settings -> Camera Upload shows
the photo library of the owned server as the target, switching it on sends
the three photos of the camera roll (JPEGs with EXIF dates in
"<data root>/PhotoLibrary/Camera Roll/") to that library while the progress
row shows, and the row goes once they have all arrived. On a tablet the
settings and their pushed screens stay inside the centred form sheet."""
# devices: phone tablet
import os
import subprocess

import zelkwindow


def settings_row(screen, text):
    label = screen.find(text=text, cls="Label")
    return label and next((a for a in label.ancestors() if a.cls.endswith("Cell")), None)


def check_form(app, title):
    """The screen named `title` fills a phone; on a tablet it is pushed inside
    the settings' form sheet (540 points wide, centred), not over the window."""
    screen = app.screen()
    label = next((v for v in screen.find_all(text=title, cls="Label")
                  if any(a.cls == "NavigationBar" for a in v.ancestors())), None)
    app.check(label is not None, "no bar titled %s" % title)
    bar = next(a for a in label.ancestors() if a.cls == "NavigationBar")
    x, y, w, _ = bar.frame
    if app.device == "tablet":
        app.check(w == 540 and x == (screen.width - 540) / 2 and y > 0, "%s is not inside the form sheet: %s" % (title, bar))
    else:
        app.check(w == screen.width, "%s does not fill the phone: %s" % (title, bar))


def prepare(app):
    app.store_signed_in()


def flow(app):
    app.wait_for(text="MY LIBRARY", timeout=15)
    # The account's list names the server as owned, once the program has it.
    app.until(lambda: app.requests_of_account(r"^/zms/servers\.xml"), 10, "the account's server list")
    app.tap(cls="BarItemButton", image="ButtonBarSettings")
    app.wait_until(lambda s: s if settings_row(s, "Camera Upload") else None, what="the Camera Upload row")
    app.tap(text="Camera Upload", cls="Label")

    # The camera upload screen: off, the library on the owned server chosen.
    app.wait_for(text="Camera Upload", cls="Label", timeout=10)
    app.wait_for(text="Photos (Den)", timeout=10)
    app.settle()
    check_form(app, "Camera Upload")
    app.screenshot("off")

    # The library picker lists the photo library of the owned server; the
    # person picks it and goes back.
    app.tap(text="Library", cls="Label")
    app.wait_for(text="New Library", cls="Label", timeout=10)
    app.settle()
    row = app.wait_for(text="Photos (Den)", cls="Label", timeout=10)
    check_form(app, "Library")
    app.screenshot("libraries")
    app.tap(row)
    back = app.wait_for(cls="BarItemButton", text="Camera Upload")
    app.tap(back)
    app.wait_for(text="Photos (Den)", timeout=10)

    # A person takes three photos.
    roll = os.path.join(app.data, "PhotoLibrary", "Camera Roll")
    subprocess.run([app.args.server, "--camera-roll", roll], check=True)

    switch = app.screen().find(cls="Switch")
    app.check(switch is not None, "no switch on the camera upload screen")
    app.tap(switch)

    # The progress row while they go, then each photo arrives.
    app.wait_until(lambda s: s.find(text="Preparing...") or s.find(text="Uploading..."), 10,
                   "the progress row")
    app.screenshot("going")
    app.wait_for(text="Uploading...", timeout=10)
    app.check(app.screen().find(contains="photos remaining") or app.last_screen.find(text="Processing photos"),
              "the progress row says nothing of the photos left")
    app.screenshot("uploading")
    # Seen going (the first taken, the others held): now the server takes the rest.
    app.answer_uploads()
    app.until(lambda: len(app.uploads()) == 3, 10, "the three photos at the server")
    names = sorted(line.split()[0] for line in app.uploads())
    app.check(names == ["IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"], "the server got %s" % names)
    app.wait_gone(text="Uploading...", timeout=10)
    app.wait_gone(text="Preparing...", timeout=5)
    app.screenshot("done")


zelkwindow.main(flow, server_args=["--account", "--hold-uploads"], prepare=prepare)
