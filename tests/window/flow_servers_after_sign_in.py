#!/usr/bin/env python3
"""Sign in through the window, then Servers: the account service (over TLS,
the test authority in ZELK_TRUSTED_CERTIFICATES) lists two owned servers
and one shared, all media servers on loopback beside the one discovery
finds; the list shows every one, the owned under "Your Servers" by name
and the shared under "Shared Servers" with its owner, and each was probed at
the address the account published."""
# devices: phone
import os

import zelkwindow

TLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "servers", "tls")


def prepare(app):
    # The three media servers start together; the account lists their ports.
    attic, basement, bobs = app.launch_helpers(
        (["--name", "Attic", "--identifier", "srv-window-attic"], ("http", "discovery")),
        (["--name", "Basement", "--identifier", "srv-window-basement"], ("http", "discovery")),
        (["--name", "Bob's Server", "--identifier", "srv-window-bob"], ("http", "discovery")))
    # Listed out of name order: the list sorts them.
    account = app.launch_helper(["--account-service", "--certificate", os.path.join(TLS, "server.pem"),
                                 "--key", os.path.join(TLS, "server-key.pem"),
                                 "--owned", "srv-window-basement:Basement:%d" % basement["http"],
                                 "--shared", "srv-window-bob:Bob's Server:%d:bob" % bobs["http"],
                                 "--owned", "srv-window-attic:Attic:%d" % attic["http"]], ports=("https",))
    app.account_port = account["https"]
    app.media_ports = [attic["http"], basement["http"], bobs["http"]]
    app.log("account service on port %d" % app.account_port)
    return {"ZELK_ACCOUNT_SERVICE_HOST": "127.0.0.1", "ZELK_ACCOUNT_SERVICE_PORT": str(app.account_port),
            "ZELK_TRUSTED_CERTIFICATES": os.path.join(TLS, "ca.pem")}


def row_of(screen, text):
    label = screen.find(text=text, cls="Label")
    return label and next((a for a in label.ancestors() if a.cls.endswith("Cell")), None)


def field_in_row(screen, text):
    row = row_of(screen, text)
    return row and next((v for v in row.descendants() if v.cls == "TextField"), None)


def declines(screen):
    """The "Don't ..." answers of a feature page."""
    return [v for v in screen.find_all(contains="Don't ", cls="Label")
            if not v.text or not v.text.startswith("Don't have an account")]


def flow(app):
    app.wait_for(text="MY LIBRARY", timeout=15)
    app.tap(app.wait_for(cls="BarItemButton", image="ButtonBarSettings"))
    app.wait_for(text="Settings", cls="Label")
    app.tap(text="Account", cls="Label")
    screen = app.wait_until(lambda s: s if field_in_row(s, "User") and field_in_row(s, "Password") else None,
                            what="the sign-in form")
    app.tap(field_in_row(screen, "User"))
    app.type_text("ann@example.com")
    app.tap(field_in_row(app.screen(), "Password"))
    app.type_text("pw")
    app.screenshot("sign-in-typed")
    app.tap(text="Sign In", cls="JXGlassButton")
    app.wait_until(lambda s: app.helper_requests(app.account_port, r"^/users/sign_in\.xml") or None,
                   what="the sign-in request")
    # After a sign-in the feature pages ask, one by one: no to each (the
    # sign-in form's "Don't have an account yet?", still up while the
    # answer comes, is no page's answer).
    app.wait_until(declines, what="the first feature page's answers")
    app.screenshot("features")
    for _ in range(4):
        answers = declines(app.screen())
        if not answers:
            break
        title = answers[0].text
        app.tap(answers[0])
        app.tap(app.wait_until(lambda s: s.find(text="Next") or s.find(text="Done"), what="Next or Done"))
        app.wait_gone(text=title, cls="Label")
    app.wait_until(lambda s: app.helper_requests(app.account_port, r"^/zms/servers\.xml") or None,
                   what="the account's server list")
    app.wait_for(text="Sign Out", cls="Label")
    app.screenshot("signed-in")

    # Back to the settings, then closed, then Servers from the toolbar.
    app.tap(text="Settings", cls="BarItemButton")
    app.tap(app.wait_for(cls="BarItemButton", image="X-7"))
    app.wait_gone(text="Settings", cls="Label")
    app.tap(app.wait_for(cls="BarItemButton", image="ButtonBarServers"))

    # Top to bottom: the owned by name, the add row, then the shared by name
    # (the server discovery found is nobody's on the account: the ownership
    # rule counts it shared while signed in).
    order = ("Your Servers", "Attic", "Basement", "Add a connection manually", "Shared Servers", "Bob's Server", "Den")
    seen = {}

    def grouped(s):
        views = [s.find(text=t, cls="Label") or s.find(text=t.upper(), cls="Label") for t in order]
        seen["rows"] = [(t, v.frame[1] if v else None) for t, v in zip(order, views)]
        if not all(views):
            return None
        tops = [v.frame[1] for v in views]
        return s if tops == sorted(tops) else None

    try:
        screen = app.wait_until(grouped, timeout=10, what="the servers grouped and in order")
    except zelkwindow.FlowFailure:
        raise zelkwindow.FlowFailure("the server list is not grouped as it should be: %s" % seen.get("rows"))
    app.screenshot("servers")
    # The shared server's row names its owner.
    shared = row_of(screen, "Bob's Server")
    app.check(any("bob" in w for v in shared.descendants() for w in v.words()),
              "the shared server's row does not name its owner: %s" % shared)
    # The account's servers were found and probed at their published addresses.
    for port in app.media_ports:
        app.check(app.helper_requests(port, r"^/library/sections"), "the server on port %d was never probed" % port)


zelkwindow.main(flow, prepare=prepare)
