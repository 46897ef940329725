#!/usr/bin/env python3
"""Launch -> the home rows with their section pictures and posters -> the
Movies section -> an item's details, by clicks in the window."""
# devices: phone tablet
import zelkwindow


def poster_drawn(app, view, picture, what):
    """The image view holds a picture and the screenshot shows more than a
    flat fill where it stands."""
    app.check(view.image and view.image != "nil", "%s has no picture: %s" % (what, view))
    ppp = picture.width / app.last_screen.width
    x, y, w, h = view.visible
    colours = picture.colours_in(x * ppp, y * ppp, w * ppp, h * ppp, step=3)
    app.check(len(colours) >= 3, "%s shows %d colours on the screen" % (what, len(colours)))


def flow(app):
    # The home rows of the server the program found on its own.
    app.wait_for(text="MY LIBRARY", timeout=15)
    screen = app.wait_until(lambda s: s if s.find(text="ON DECK") and s.find(text="Harbour Lights") else None,
                            what="the On Deck row")
    for name in ("Movies", "TV Shows", "Music", "Photos"):
        app.check(screen.find(text=name, cls="Label", visible=False), "no %s tile in My Library" % name)

    # On Deck's posters, loaded from the server.
    def deck_posters(s):
        label = s.find(text="Harbour Lights")
        tile = next((a for a in label.ancestors() if a.cls.endswith("ObjectView")), None) if label else None
        image = tile and next((v for v in tile.descendants() if v.cls == "ImageView" and v.visible), None)
        return image if image and image.image and image.image != "nil" else None

    poster = app.wait_until(deck_posters, what="On Deck's poster of Harbour Lights")
    picture = app.screenshot("home")
    poster_drawn(app, poster, picture, "On Deck's poster")
    app.check(app.requests(r"^/photo/:/transcode"), "no poster was asked of the server")

    # The section tiles' pictures.
    movies = app.screen().find(text="Movies", cls="Label")
    tile = next(a for a in movies.ancestors() if a.cls == "JXHomeIconObjectView")
    icon = next(v for v in tile.descendants() if v.cls == "ImageView")
    app.check(icon.image and "Movies.png" in icon.image, "the Movies tile shows %s" % icon.image)
    poster_drawn(app, icon, picture, "the Movies tile")

    # The section: its items, with their pictures.
    app.tap(movies)
    app.wait_for(text="Quiet Engines", cls="Label")
    app.wait_for(text="The Long Meadow", cls="Label")
    app.check(app.requests(r"^/library/sections/1/all"), "the section's items were not asked for")

    def card_poster(s):
        label = s.find(text="Quiet Engines", cls="Label")
        c = label and next((a for a in label.ancestors() if a.cls.endswith("ObjectView")), None)
        image = c and next((v for v in c.descendants() if v.cls == "ImageView" and v.visible), None)
        return image if image and image.image and image.image != "nil" else None

    poster = app.wait_until(card_poster, what="the poster of Quiet Engines in the section")
    poster_drawn(app, poster, app.screenshot("section"), "the section's poster")

    # The item's details, through its detail button.
    card = next(a for a in app.last_screen.find(text="Quiet Engines", cls="Label").ancestors()
                if a.cls.endswith("ObjectView"))
    button = app.last_screen.find(cls="Button", within=card)
    app.check(button is not None, "no detail button on the row of Quiet Engines")
    app.tap(button)
    app.wait_for(contains="A train crew keeps the night line running", timeout=10)
    app.wait_for(text="Drama")
    app.check(app.last_screen.find(text="Quiet Engines"), "the details do not name the item")
    app.check(app.last_screen.find(text="2013"), "the details do not show the year")
    app.check(app.requests(r"^/library/metadata/103$"), "the item's details were not asked for")
    app.screenshot("details")


zelkwindow.main(flow)
