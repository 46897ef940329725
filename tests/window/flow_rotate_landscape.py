#!/usr/bin/env python3
"""Turning the phone (Ctrl+Right, Ctrl+Left, as a simulator's rotate keys):
the window takes the turned shape, the screen is laid out across it, and
the status bar and the navigation bar share the turned top without
overlapping (the bar, lower in landscape, starts below the status bar)."""
# devices: phone
import re

import zelkwindow

BAR = re.compile(r"NavigationBar$")


def bar_of(screen):
    bars = [v for v in screen.find_all(cls=BAR) if v.frame[2] >= screen.width - 1]
    return bars[0] if bars else None


def flow(app):
    app.wait_for(text="MY LIBRARY", timeout=15)
    app.key("ctrl+Right")
    screen = app.wait_until(lambda s: s if s.width == 568 and s.header.get("orientation") == "4" else None,
                            what="the landscape screen")
    width, height = app.window_size()
    app.check(width > height, "the window keeps its upright shape: %dx%d" % (width, height))
    screen = app.wait_until(lambda s: s if bar_of(s) and bar_of(s).frame[2] == 568 else None,
                            what="a navigation bar across the turned screen")
    bar = bar_of(screen)
    app.check(bar.frame[1] == 20 and bar.frame[3] == 32,
              "the navigation bar is not the landscape one below the status bar: %s" % (bar.frame,))
    app.screenshot("landscape")
    app.check(screen.find(text="MY LIBRARY") is not None, "the home rows are gone in landscape")

    app.key("ctrl+Left")
    screen = app.wait_until(lambda s: s if s.width == 320 and s.header.get("orientation") == "1" else None,
                            what="the upright screen again")
    bar = app.wait_until(lambda s: bar_of(s) if bar_of(s) and bar_of(s).frame[2] == 320 else None,
                         what="the upright navigation bar")
    app.check(bar.frame[1] == 20 and bar.frame[3] == 44, "the upright bar is %s" % (bar.frame,))
    app.screenshot("portrait")


zelkwindow.main(flow)
