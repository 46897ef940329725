#!/usr/bin/env python3
"""A movie from the Movies section played, paused, sought by a quick drag of
the progress thumb and closed, by clicks and a drag in the window: the
stopped report the server gets carries the position the thumb was let go
at, and nothing before the close reports a stop or marks it watched."""
# devices: phone tablet
import re

import zelkwindow

MOVIE = "Tin Lantern"  # the fake server's movie with a real file, 20 s long


def timelines(app):
    """The player's reports so far, oldest first: dicts of key, state, time."""
    out = []
    for path in app.requests(r"^/:/timeline\?"):
        out.append(dict(re.findall(r"(\w+)=([^&]*)", path.split("?", 1)[1])))
    return out


def progress(screen):
    """The progress slider of the player, when it is shown."""
    bar = screen.find(cls="JXPlayerProgressView")
    return bar and screen.find(cls="ScrubbingSlider", within=bar)


def slider_numbers(slider):
    low, high = (float(v) for v in slider.attributes["range"].split("..."))
    thumb = float(slider.attributes["thumb"].split("x")[0])
    return float(slider.attributes["value"]), low, high, thumb


def button_with(screen, image):
    """The button that shows `image` (part of its image's name)."""
    picture = screen.find(cls="ImageView", image=image)
    return picture and next((a for a in picture.ancestors() if a.cls == "Button"), None)


def show_controls(app):
    """The player's controls, brought back by a click on the picture when
    they have faded."""
    screen = app.screen()
    if progress(screen):
        return screen
    video = screen.find(cls="JXCVideoPlayerView")
    app.check(video is not None, "no picture to click on")
    app.click_at(*video.centre())
    return app.wait_until(lambda s: s if progress(s) else None, what="the player's controls")


def flow(app):
    # Movies, down to the movie, and a click on its row plays it.
    app.wait_for(text="MY LIBRARY", timeout=15)
    app.tap(text="Movies", cls="Label")
    app.wait_for(text="Quiet Engines", cls="Label")
    app.settle()
    row = app.screen().find(text=MOVIE, cls="Label")
    if not row or row.visible[3] < row.frame[3]:  # below the fold, or cut by it
        app.drag((app.last_screen.width / 2, app.last_screen.height * 0.75),
                 (app.last_screen.width / 2, app.last_screen.height * 0.3))
    app.tap(text=MOVIE, cls="Label")

    def playing(s):
        slider = progress(s)
        return slider if slider and float(slider.attributes["value"]) >= 1.0 else None

    app.wait_until(playing, timeout=10, what="the movie to play a second")
    app.check(app.requests(r"^/library/parts/10700/file\.mp4$"), "the movie's file was not asked for")
    app.screenshot("playing")

    # Pause, and wait until the server hears of it.
    before = len(timelines(app))
    screen = show_controls(app)
    pause = button_with(screen, "PlayerPause")
    app.check(pause is not None, "no pause button on the player")
    app.tap(pause)
    app.until(lambda: any(t.get("state") == "paused" for t in timelines(app)[before:]), 5, "the pause report")
    screen = app.wait_until(lambda s: s if button_with(s, "PlayerPlay") and progress(s) else None,
                            what="the play button of a paused player")
    paused_at, low, high, thumb = slider_numbers(progress(screen))
    app.log("paused at %.2f s" % paused_at)

    # A quick drag of the thumb to three quarters of the bar, no pause first.
    slider = progress(app.settle())
    x, y, w, h = slider.frame
    track = w - thumb
    start = (x + thumb / 2 + (paused_at - low) / (high - low) * track, y + h / 2)
    end = (x + thumb / 2 + 0.75 * track, y + h / 2)
    app.drag(start, end)
    wanted = paused_at + (end[0] - start[0]) / track * (high - low)
    screen = app.wait_until(lambda s: s if progress(s) else None, what="the controls after the drag")
    shown = slider_numbers(progress(screen))[0]
    app.log("let go at %.2f s (the drag's length gives %.2f s)" % (shown, wanted))
    app.check(abs(shown - wanted) < 1.0, "the thumb shows %.2f s after a drag to %.2f s" % (shown, wanted))
    app.check(button_with(screen, "PlayerPlay"), "the movie plays after a seek while paused")
    app.screenshot("sought")

    # The close button stops it.
    reports = len(timelines(app))
    close = button_with(screen, "X-")
    app.check(close is not None, "no close button on the player")
    app.tap(close)
    app.until(lambda: any(t.get("state") == "stopped" for t in timelines(app)[reports:]), 5, "the stopped report")
    app.wait_for(text="Quiet Engines", cls="Label", visible=False)
    app.wait_gone(cls="JXCVideoPlayerView")
    app.screenshot("closed")

    seen = timelines(app)
    stops = [t for t in seen if t.get("state") == "stopped"]
    app.check(len(stops) == 1, "%d stopped reports: %s" % (len(stops), seen))
    app.check(seen.index(stops[0]) >= reports, "a stop was reported before the close: %s" % seen)
    app.check(seen[-1] is stops[0], "reports after the stop: %s" % seen[seen.index(stops[0]):])
    stopped_at = int(stops[0].get("time", "-1")) / 1000.0
    app.log("stopped report at %.3f s; reports %s" % (stopped_at, seen))
    app.check(abs(stopped_at - shown) < 1.0,
              "the stop reports %.3f s; the thumb was let go at %.2f s" % (stopped_at, shown))
    # Every report after the seek carries the new position.
    for t in seen[reports:]:
        app.check(abs(int(t.get("time", "-1")) / 1000.0 - shown) < 1.0, "a report after the seek: %s" % t)
    app.check(not app.requests(r"^/:/scrobble"), "the movie was marked watched: %s" % app.requests(r"^/:/scrobble"))


zelkwindow.main(flow)
