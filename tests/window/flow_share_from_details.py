#!/usr/bin/env python3
"""Signed in with one linked sharing service: the Movies section -> an item's
details -> Share: the share screen opens over the detail sheet (on a tablet
a 480 x 396 sheet in the middle, on a phone the whole screen), and Cancel
closes it, sends nothing and leaves the details up."""
# devices: phone tablet
import zelkwindow


def open_details(app, title):
    movies = app.wait_for(text="Movies", cls="Label", visible=False, timeout=15)
    app.tap(movies)
    label = app.wait_for(text=title, cls="Label")
    card = next(a for a in label.ancestors() if a.cls.endswith("ObjectView"))
    button = app.last_screen.find(cls="Button", within=card)
    app.check(button is not None, "no detail button on the row of %s" % title)
    app.tap(button)
    # A field of the details: only they show it (a tablet's list shows summaries too).
    app.wait_for(text="Duration:", timeout=10)


def share_button(screen):
    return screen.find(cls="BarItemButton", image="DetailActionSymbol")


def flow(app):
    app.wait_for(text="MY LIBRARY", timeout=15)
    open_details(app, "Quiet Engines")
    button = app.wait_until(share_button, what="the Share button of the details")
    app.screenshot("details")
    app.tap(button)

    # The share screen, over the detail sheet.
    app.wait_for(text="Share on Twitter", timeout=10)
    app.wait_for(text="Say something about this...")
    screen = app.settle()
    app.check(app.requests_of_account(r"^/zms/social/networks$"), "the linked services were not asked for")
    placeholder = screen.find(text="Say something about this...")
    nav_bar = next(a for a in screen.find(text="Share on Twitter").ancestors() if a.cls == "NavigationBar")
    if app.device == "tablet":
        # The sheet's bar spans its width, at its top.
        x, y, w, _ = nav_bar.frame
        app.check(w == 480, "the share sheet is %g points wide, not 480: %s" % (w, nav_bar))
        app.check(x == (screen.width - 480) / 2, "the share sheet is not centred: %s" % nav_bar)
        app.check(abs(y - (screen.height - 396) / 2) < 1, "the share sheet is not in the middle: %s" % nav_bar)
        # The details stay visible beside it.
        app.check(screen.find(text="Duration:"), "the details are gone from behind the share sheet")
    else:
        app.check(nav_bar.frame[2] == screen.width, "the share screen does not fill the phone: %s" % nav_bar)
    app.check(placeholder is not None, "the message field is not on screen")
    app.screenshot("share")

    # Cancel: nothing sent, the details again.
    app.tap(text="Cancel", cls="BarItemButton")
    app.wait_gone(text="Share on Twitter")
    app.wait_for(text="Duration:")
    app.check(share_button(app.settle()) is not None, "the details lost their Share button")
    app.check(not [p for p in app.requests_of_account() if "share" in p.lower() or "/pms/social" in p],
              "Cancel sent something: %s" % app.requests_of_account())
    app.screenshot("cancelled")


zelkwindow.main(flow, server_args=["--account"], prepare=lambda app: app.store_signed_in())
