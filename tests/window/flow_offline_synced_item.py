#!/usr/bin/env python3
"""Offline use of a synced item: signed in, the account's sync item (the
movie "Quiet Engines" of the fake server) is synced from the server at the
start; then the server goes away. Its Movies section still opens (after
"Reconnecting" finds the server gone) from what the device stored, lists
the synced movie, and the movie opens in the player from the device's
storage (as the device's own server's item, with no request to the gone
server) and plays: the player's clock moves. The movie's poster, stored by
the sync, shows in the offline list."""
# devices: phone tablet
import zelkwindow


def prepare(app):
    app.store_signed_in()


def sync_state(screen):
    button = screen.find(cls="JXSyncButtonControl")
    return button.attributes.get("syncState") if button else None


def progress(screen):
    """The progress slider of the player, when it is shown."""
    bar = screen.find(cls="JXPlayerProgressView")
    return bar and screen.find(cls="ScrubbingSlider", within=bar)


def playing(screen):
    slider = progress(screen)
    return slider if slider and float(slider.attributes["value"]) >= 1.0 else None


def stored_poster(screen):
    """The picture of the synced movie's row, once it holds one."""
    label = screen.find(text="Quiet Engines", cls="Label")
    row = next((a for a in label.ancestors() if a.cls.endswith("Cell") or a.cls.endswith("ObjectView")),
               None) if label else None
    image = row and next((v for v in row.descendants() if v.cls == "ImageView" and v.visible and v.visible[2] > 20),
                         None)
    return image if image and image.image and image.image != "nil" else None


def flow(app):
    app.wait_for(text="MY LIBRARY", timeout=15)
    # The run the launch starts fetches the item's part, then ends.
    app.until(lambda: app.requests(r"^/library/parts/10300/file\.mp4$"), 10, "the synced part's download")
    app.wait_until(lambda s: sync_state(s) == "0", 10, "the sync run to end")
    app.screenshot("synced")

    app.stop_library()
    asked = len(app.server_lines)
    # Once the program has found the server gone, its section comes from
    # what the device stored of it.
    app.wait_until(lambda s: s.find(text="Movies", cls="Label") and s.find(text="Den", cls="Label"), 15,
                   "the Movies tile of the gone server")
    app.screenshot("offline-home")
    app.tap(text="Movies", cls="Label")
    app.wait_for(text="Quiet Engines", cls="Label", timeout=10)
    app.check(not app.screen().find(contains="Unable to load"), "the section says it could not load")
    # The poster the sync stored, drawn: the fake's poster is four flat
    # quarters (red, green, blue, white), not an empty frame.
    poster = app.wait_until(stored_poster, 10, "the stored poster of the synced movie")
    app.settle()
    picture = app.screenshot("offline-movies")
    ppp = picture.width / app.last_screen.width
    x, y, w, h = poster.visible
    colours = picture.colours_in(x * ppp, y * ppp, w * ppp, h * ppp, step=3)
    red = [c for c in colours if c[0] > 180 and c[1] < 80 and c[2] < 80]
    app.check(len(colours) >= 3 and red, "the poster shows %d colours, no red quarter" % len(colours))

    app.tap(text="Quiet Engines", cls="Label")
    app.wait_for(cls="JXCVideoPlayerView", timeout=10)
    # It plays from the stored file: the player's clock moves past a second.
    app.wait_until(playing, timeout=10, what="the synced movie to play a second")
    app.check(not app.screen().find(text="Unable to start playback"), "the player could not start")
    app.screenshot("player")
    app.check(not [line for line in app.server_lines[asked:] if line.startswith("request ")],
              "the gone server was asked for something")


zelkwindow.main(flow, server_args=["--account"], prepare=prepare)
