#!/usr/bin/env python3
"""Settings from the toolbar: the Camera Upload row is there (the program's
own system version has it) and asks for an account when tapped signed out;
About names the build's revision and date."""
# devices: phone tablet
import re

import zelkwindow


def settings_row(screen, text):
    label = screen.find(text=text, cls="Label")
    return label and next((a for a in label.ancestors() if a.cls.endswith("Cell")), None)


def flow(app):
    app.wait_for(text="MY LIBRARY", timeout=15)
    gear = app.wait_for(cls="BarItemButton", image="ButtonBarSettings")
    app.tap(gear)
    app.wait_for(text="Settings", cls="Label")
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

    # About, further down: its build values are filled in.
    def about(s):
        label = s.find(text="About", cls="Label")
        # Wholly in view (the row is cut by the screen's edge at first).
        return label if label and label.visible and label.visible[3] >= label.frame[3] - 1 else None

    if not about(app.screen()):
        table = app.last_screen.find(cls="TableView")
        x, y, w, h = table.visible
        app.drag((x + w / 2, y + h * 0.8), (x + w / 2, y + h * 0.3))
    app.tap(app.wait_until(about, what="the About row in view"))
    app.wait_for(text="Revision", cls="Label")
    screen = app.screen()

    def value_beside(title):
        label = screen.find(text=title, cls="Label")
        cell = next(a for a in label.ancestors() if a.cls.endswith("Cell"))
        values = [v.text for v in cell.descendants() if v.cls == "Label" and v.text and v.text != title]
        return values[0] if values else ""

    rev, date = value_beside("Revision"), value_beside("Build Date")
    app.check(re.fullmatch(r"[0-9a-f]{7,40}(-dirty)?|unknown", rev), "About shows the revision %r" % rev)
    app.check(re.fullmatch(r"\d{4}-\d{2}-\d{2}", date), "About shows the build date %r" % date)
    app.screenshot("about")


zelkwindow.main(flow)
