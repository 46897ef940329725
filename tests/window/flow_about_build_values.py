#!/usr/bin/env python3
"""Settings -> About: the build's revision and date are filled in (the build
packages its Info.plist with the program's resources)."""
# devices: phone
import re

import zelkwindow


def flow(app):
    app.wait_for(text="MY LIBRARY", timeout=15)
    app.tap(cls="BarItemButton", image="ButtonBarSettings")
    app.wait_for(text="Settings", cls="Label")

    def about(s):
        label = s.find(text="About", cls="Label")
        # Wholly in view (on a phone the row is cut by the screen's edge at first).
        return label if label and label.visible and label.visible[3] >= label.frame[3] - 1 else None

    if not about(app.settle()):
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
