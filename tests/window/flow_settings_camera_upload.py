#!/usr/bin/env python3
"""Settings from the toolbar (a form sheet in the middle of a tablet, the
whole screen of a phone): the Camera Upload row is there (the program's own
system version has it) and asks for an account when tapped signed out."""
# devices: phone tablet
import zelkwindow


def settings_row(screen, text):
    label = screen.find(text=text, cls="Label")
    return label and next((a for a in label.ancestors() if a.cls.endswith("Cell")), None)


def flow(app):
    app.wait_for(text="MY LIBRARY", timeout=15)
    gear = app.wait_for(cls="BarItemButton", image="ButtonBarSettings")
    app.tap(gear)
    title = app.wait_for(text="Settings", cls="Label")
    bar = next(a for a in title.ancestors() if a.cls == "NavigationBar")
    if app.device == "tablet":
        # The platform's form sheet: 540 points wide, centred, its bar on screen.
        x, y, w, _ = bar.frame
        app.check(w == 540 and x == (app.last_screen.width - 540) / 2 and y > 0,
                  "the settings sheet is not the centred form sheet: %s" % bar)
    else:
        app.check(bar.frame[2] == app.last_screen.width, "the settings screen does not fill the phone: %s" % bar)
    screen = app.wait_until(lambda s: s if settings_row(s, "Camera Upload") else None, what="the Camera Upload row")
    row = settings_row(screen, "Camera Upload")
    icon = next((v for v in row.descendants() if v.cls == "ImageView" and v.image and "CameraUpload" in v.image), None)
    app.check(icon is not None, "the Camera Upload row has no icon: %s" % row)
    # Between Mobile Media Server and Advanced, as the settings list it.
    order = [screen.find(text=t, cls="Label").frame[1] for t in ("Mobile Media Server", "Camera Upload", "Advanced")]
    app.check(order == sorted(order), "the Camera Upload row is out of place: %s" % order)
    app.screenshot("settings")

    # Signed out, the row asks for an account first.
    app.tap(screen.find(text="Camera Upload", cls="Label"))
    app.wait_for(contains="Camera upload needs a signed-in Zelk account")
    app.screenshot("sign-in-first")
    app.tap(text="No, thanks", cls="Button")
    app.wait_gone(contains="Camera upload needs a signed-in Zelk account")


zelkwindow.main(flow)
