"""The window-driven tests' driver: zelk-mobile --window under a private Xvfb
server, against the fake library server, driven only by real X pointer and
key events (xdotool) and read back from what the program says its screen
shows (SIGUSR2 -> "<data root>/tmp/screen.txt", platform/ui/host/ScreenDump.h)
and from screenshots of the window (xwd).

A flow is a file tests/window/flow_<name>.py (see README.md):

    # devices: phone tablet
    import zelkwindow

    def flow(app):
        app.wait_for(text="Movies")
        app.tap(text="Movies")
        ...

    zelkwindow.main(flow)

Exit status: 0 passed, 1 failed (the reason, the last screen text, the
program's output and the screenshot's path on standard error), 77 skipped
(only when Xvfb cannot start).
"""
import argparse
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SKIP = 77
# The token of the fake account service's signed-in account
# (FakeLibraryServer.cpp, kAccountToken).
SIGNED_IN_TOKEN = "window-account-token"
# A flow and its start end within this many seconds, however loaded the
# machine; the stop takes a few more (ctest's limit for a flow is 60 s). A
# quiet machine needs a fraction of it: a flow that runs into it has waited
# in vain for one step, and says which.
FLOW_SECONDS = 50.0
# A step's own bound (the `timeout` a flow gives, what the step takes on a
# quiet machine with room to spare) is stretched by this much: a busy CI
# machine (every core burning, a full test run beside it) runs the program
# and its fakes a few times slower. Never past the flow's own bound.
LOADED_MACHINE = 3.0


class FlowFailure(Exception):
    pass


# ---- What the screen shows

class View:
    """One line of the screen text: a view (or window) with its frames in
    screen points and its attributes."""

    LINE = re.compile(r"^(?P<indent> *)(?P<cls>\S+) frame=(?P<frame>[-\d.,]+)"
                      r"(?: visible=(?P<visible>[-\d.,]+)| (?P<off>offscreen))?(?P<rest>.*)$")

    def __init__(self, depth, cls, frame, visible, attributes, window):
        self.depth = depth
        self.cls = cls
        self.frame = frame
        self.visible = visible  # None: clipped away entirely
        self.attributes = attributes
        self.window = window
        self.parent = None
        self.children = []

    @property
    def text(self):
        return self.attributes.get("text")

    @property
    def title(self):
        return self.attributes.get("title")

    @property
    def label(self):
        return self.attributes.get("label")

    @property
    def image(self):
        return self.attributes.get("image")

    def words(self):
        """The texts a person reads on the view: text, title, label."""
        return [w for w in (self.text, self.title, self.label) if w]

    def centre(self):
        x, y, w, h = self.visible or self.frame
        return x + w / 2, y + h / 2

    def descendants(self):
        for child in self.children:
            yield child
            yield from child.descendants()

    def ancestors(self):
        v = self.parent
        while v is not None:
            yield v
            v = v.parent

    def __repr__(self):
        return "%s frame=%s visible=%s %s" % (self.cls, self.frame, self.visible, self.attributes)


# name="text", name=fn(a, b), name=token, a bare flag; an image is its name
# (or "image", "nil") and its size: image="Movies.png" 57x57@2.
ATTRIBUTE = re.compile(r'(image)=((?:"[^"]*"|\w+)(?: [\d.]+x[\d.]+@[\d.]+)?)'
                       r'|(\w+)=("(?:[^"\\]|\\.)*"|[^\s(]*\([^)]*\)\S*|\S+)|(\w+)')


def parse_attributes(text):
    out = {}
    for m in ATTRIBUTE.finditer(text):
        if m.group(1):
            out["image"] = m.group(2).replace('"', "")
            continue
        if m.group(5):
            out[m.group(5)] = True
            continue
        value = m.group(4)
        if value.startswith('"'):
            value = value[1:-1]
        out[m.group(3)] = value
    return out


def rect(text):
    return tuple(float(v) for v in text.split(","))


class Screen:
    """The parsed screen text: `header` (size, scale, device, system), the
    windows in drawing order and every view shown."""

    def __init__(self, text):
        self.text = text
        self.header = {}
        self.windows = []
        self.views = []
        stack = []
        for line in text.splitlines():
            if line.startswith("screen "):
                size, _, rest = line[7:].partition(" ")
                w, h = size.split("x")
                self.header = parse_attributes(rest)
                self.header["width"], self.header["height"] = float(w), float(h)
                continue
            if line.startswith("window "):
                m = View.LINE.match(line[7:])
                window = View(0, line.split()[1], rect(m.group("frame")), rect(m.group("frame")),
                              parse_attributes(m.group("rest")), None)
                window.cls = line.split()[1]
                window.window = window
                self.windows.append(window)
                stack = [window]
                continue
            if line.strip().startswith("keyboard "):
                m = re.search(r"frame=([-\d.,]+)", line)
                if m and self.windows:
                    self.windows[-1].attributes["keyboard"] = rect(m.group(1))
                continue
            m = View.LINE.match(line)
            if not m or not self.windows:
                continue
            depth = len(m.group("indent")) // 2
            view = View(depth, m.group("cls"), rect(m.group("frame")),
                        rect(m.group("visible")) if m.group("visible") else None,
                        parse_attributes(m.group("rest")), self.windows[-1])
            while len(stack) > depth:
                stack.pop()
            view.parent = stack[-1]
            view.parent.children.append(view)
            stack.append(view)
            self.views.append(view)

    @property
    def width(self):
        return self.header.get("width", 0)

    @property
    def height(self):
        return self.header.get("height", 0)

    def find_all(self, text=None, cls=None, label=None, image=None, contains=None, within=None, visible=True):
        """Views matching every criterion given: `text` equal to the view's
        text, title or label; `contains` a part of one of them; `cls` the
        class name (or a compiled pattern); `image` a part of the image's
        description ("Movies.png"); `within` a view they lie below; by
        default only views with something on screen."""
        pool = within.descendants() if within is not None else self.views
        found = []
        for v in pool:
            if visible and v.visible is None:
                continue
            if cls is not None and not (cls.search(v.cls) if hasattr(cls, "search") else v.cls == cls):
                continue
            if text is not None and text not in v.words():
                continue
            if contains is not None and not any(contains in w for w in v.words()):
                continue
            if label is not None and v.label != label:
                continue
            if image is not None and (not v.image or image not in v.image):
                continue
            found.append(v)
        return found

    def find(self, **criteria):
        found = self.find_all(**criteria)
        return found[0] if found else None

    def top_window(self):
        return self.windows[-1] if self.windows else None


def relocate(view, screen):
    """The view of `screen` that is `view` of an earlier reading: the same
    class and texts, nearest to where it was."""
    def key(v):
        return (v.cls, tuple(v.words()), v.image)

    same = [v for v in screen.views if key(v) == key(view) and v.visible]
    if not same:
        return None
    return min(same, key=lambda v: abs(v.frame[0] - view.frame[0]) + abs(v.frame[1] - view.frame[1]))


# ---- Pictures of the window

def read_xwd(path):
    """(width, height, rgb bytes) of an X window dump in ZPixmap format."""
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, _version, pixmap_format, _depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    ncolors = fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise FlowFailure("unreadable window dump: format %d, %d bits" % (pixmap_format, bits_per_pixel))
    start = header_size + ncolors * 12
    step = bits_per_pixel // 8
    # Whole rows at once, the channels picked out by slices (a pixel at a
    # time in Python takes seconds for a tablet's window).
    rows = b"".join(data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
                    for y in range(height))
    rgb = bytearray(width * height * 3)
    if byte_order == 0:  # least significant byte first: B G R (X)
        rgb[0::3], rgb[1::3], rgb[2::3] = rows[2::step], rows[1::step], rows[0::step]
    else:
        off = step - 3
        rgb[0::3], rgb[1::3], rgb[2::3] = rows[off::step], rows[off + 1::step], rows[off + 2::step]
    return width, height, bytes(rgb)


def write_png(path, width, height, rgb):
    raw = b"".join(b"\x00" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


class Picture:
    def __init__(self, width, height, rgb, path):
        self.width, self.height, self.rgb, self.path = width, height, rgb, path

    def pixel(self, x, y):
        i = (int(y) * self.width + int(x)) * 3
        return tuple(self.rgb[i:i + 3])

    def colours_in(self, x, y, w, h, step=1):
        """The distinct colours of a rectangle in the picture's pixels."""
        seen = set()
        for yy in range(max(0, int(y)), min(self.height, int(y + h)), step):
            for xx in range(max(0, int(x)), min(self.width, int(x + w)), step):
                seen.add(self.pixel(xx, yy))
        return seen


# ---- The session: Xvfb, the fake server, the program

class App:
    def __init__(self, args, name):
        self.args = args
        self.device = args.device
        self.name = name
        self.root = tempfile.mkdtemp(prefix="zelk-window-")
        self.data = os.path.join(self.root, "data")
        shots = os.environ.get("ZELK_WINDOW_SHOTS") or os.path.join(os.getcwd(), "window-shots")
        self.shots = os.path.join(shots, "%s_%s" % (name, self.device))
        os.makedirs(self.shots, exist_ok=True)
        self.deadline = time.monotonic() + FLOW_SECONDS
        # The step waited for now (the outermost wait), for a failure's message.
        self.waiting_for = None
        self.xvfb = self.server = self.program = None
        self.helpers = []
        self.helper_lines = {}
        self.display = None
        self.window_id = None
        self.server_lines = []
        self.last_screen = None
        self.shot_count = 0

    # Starting and stopping

    def start_xvfb(self):
        if not shutil.which("Xvfb"):
            print("no Xvfb: skipped")
            sys.exit(SKIP)
        read_end, write_end = os.pipe()
        # -noreset: the window probes (xdotool) come and go before the program
        # connects, and a server resetting after its last client refuses the
        # program's connection ("x11 not available").
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1200x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        end = time.monotonic() + 10 * LOADED_MACHINE
        import select
        while time.monotonic() < end and not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], 0.2)
            if ready:
                part = os.read(read_end, 32)
                if not part:
                    break
                number += part
        os.close(read_end)
        if not number.strip():
            print("Xvfb cannot start: skipped")
            self.stop()
            sys.exit(SKIP)
        self.display = ":" + number.decode().strip()

    def fake_server(self, arguments):
        """The fake server's command: its movie files are kept beside the
        program (encoding them anew costs seconds at every start)."""
        movies = os.path.join(os.path.dirname(os.path.abspath(self.args.server)), "window-movies")
        return [self.args.server] + list(arguments) + ["--movies", movies]

    def launch_server(self, server_args=()):
        """Starts the fake library server (with `server_args`, such as
        "--account"); wait_for_server() reads its ports."""
        self.server = subprocess.Popen(self.fake_server(server_args), stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.server_ports = {}

        def read():
            for line in self.server.stdout:
                line = line.rstrip("\n")
                self.server_lines.append(line)
                m = re.match(r"^(http|discovery|account)-port (\d+)$", line)
                if m:
                    self.server_ports[m.group(1)] = int(m.group(2))

        threading.Thread(target=read, daemon=True).start()

    def launch_helper(self, arguments, ports=("http",)):
        """Starts another fake server (the fake server program with
        `arguments`: another media server, the account service) and waits
        for the ports it prints ("<kind>-port N"); answers them by kind and
        keeps its lines in `helper_lines[name]` (name: the first port's
        number). The flow's stop ends it."""
        return self.launch_helpers((arguments, ports))[0]

    def launch_helpers(self, *helpers):
        """Starts several fake servers at once, each given as (arguments,
        ports) as to launch_helper, and waits until every one listens;
        answers their ports in the same order."""
        started = []
        for arguments, ports in helpers:
            helper = subprocess.Popen(self.fake_server(arguments), stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
            self.helpers.append(helper)
            found, lines = {}, []

            def read(helper=helper, found=found, lines=lines):
                for line in helper.stdout:
                    line = line.rstrip("\n")
                    lines.append(line)
                    m = re.match(r"^([a-z]+)-port (\d+)$", line)
                    if m:
                        found[m.group(1)] = int(m.group(2))

            threading.Thread(target=read, daemon=True).start()
            started.append((arguments, ports, helper, found, lines))
        answers = []
        for arguments, ports, helper, found, lines in started:
            self.until(lambda: all(k in found for k in ports) or helper.poll() is not None, 5,
                       "the fake server %s to listen" % " ".join(arguments))
            if not all(k in found for k in ports):
                raise FlowFailure("a fake server ended: %s" % "\n".join(lines))
            self.helper_lines[found[ports[0]]] = lines
            answers.append(found)
        return answers

    def helper_requests(self, port, pattern=""):
        """The paths the helper listening on `port` was asked for."""
        return [line.split(" ", 2)[2] for line in list(self.helper_lines.get(port, []))
                if line.startswith("request ") and re.search(pattern, line.split(" ", 2)[2])]

    def wait_for_server(self):
        # The account service's port (when there is one) comes before these.
        listening = lambda: "http" in self.server_ports and "discovery" in self.server_ports
        self.until(lambda: listening() or self.server.poll() is not None, 5, "the fake library server to listen")
        if not listening():
            raise FlowFailure("the fake library server ended: %s" % "\n".join(self.server_lines))

    def account_environment(self):
        """The program's settings for the fake account service, when it runs:
        its address and the authority that signed its certificate."""
        if "account" not in self.server_ports:
            return {}
        here = os.path.dirname(os.path.abspath(__file__))
        return {
            "ZELK_ACCOUNT_SERVICE_HOST": "127.0.0.1",
            "ZELK_ACCOUNT_SERVICE_PORT": str(self.server_ports["account"]),
            "ZELK_TRUSTED_CERTIFICATES": os.path.join(here, "..", "fixtures", "servers", "tls", "ca.pem"),
        }

    def store_signed_in(self, username="ann", token=SIGNED_IN_TOKEN):
        """Before the start: the data root holds a signed-in account, as a
        sign-in on an earlier run leaves it (the name in the defaults, the
        token in their private file)."""
        import plistlib
        folder = os.path.join(self.data, "Library", "Preferences")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "defaults.plist"), "wb") as f:
            # The first-run pages of the features were answered then too.
            plistlib.dump({"JXCMyZelkUsername": username, "JXCMyZelkEmailKey": username + "@example.com",
                           "JXCFeaturesRequiringConfirmation": {
                               username: ["JXCameraUploadHasConfirmedFeatureKey"],
                               "JXCFeaturesRequiringConfirmationUnauthorizedKey": ["JXCShareSyncedContent",
                                                                                    "JXCShareAssets"]}}, f)
        # The token's file is the owner's alone from the start.
        private = os.open(os.path.join(folder, "defaults-private.plist"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(private, "wb") as f:
            plistlib.dump({"JXCMyZelkAuthToken": token}, f)

    def stop_library(self):
        """Takes the fake library server away (the account service stays)."""
        self.server.stdin.write("stop-library\n")
        self.server.stdin.flush()
        self.until(lambda: "library stopped" in self.server_lines, 5, "the library server to stop")
        self.log("library server stopped")

    def answer_uploads(self):
        """Lets a fake server started with "--hold-uploads" answer the
        photo uploads it holds (all after the first)."""
        self.server.stdin.write("answer-uploads\n")
        self.server.stdin.flush()
        self.log("uploads answered")

    def start_program(self, extra_env=None):
        env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "ZELK_DEVICE", "ZELK_SYSTEM_VERSION", "ZELK_DATA_ROOT"):
            env.pop(name, None)
        # Free ports of its own; searches go to the fake server, everything
        # else the program would ask on its own to port 9, where nothing answers
        # (as tests/app/own_ports.sh).
        env.update({
            "DISPLAY": self.display, "SDL_VIDEODRIVER": "x11",
            "ZELK_DEVICE_SERVER_PORT": "0", "ZELK_SERVER_ADVERTISER_PORT": "0",
            "ZELK_PLAYER_ADVERTISER_PORT": "0", "ZELK_DISCOVERY_LISTEN_PORT": "0",
            "ZELK_SERVER_DISCOVERY_PORT": str(self.server_ports["discovery"]),
            "ZELK_PLAYER_DISCOVERY_PORT": "9", "ZELK_CAST_DISCOVERY_PORT": "9",
            "ZELK_ACCOUNT_SERVICE_PORT": "9", "ZELK_LOOKUP_NODE_PORT": "9",
            # The pictures of a flow show the same time whenever it runs.
            "ZELK_STATUS_BAR_TIME": "9:41 AM",
        })
        env.update(self.account_environment())
        env.update(extra_env or {})
        self.output_path = os.path.join(self.root, "program.txt")
        self.output = open(self.output_path, "w")
        self.program = subprocess.Popen(
            [self.args.program, "--data-root", self.data, "--loopback", "--window", "--device", self.device],
            env=env, stdout=self.output, stderr=subprocess.STDOUT)

        def window():
            out = subprocess.run(["xdotool", "search", "--name", "^zelk-mobile$"], env=self.xenv(),
                                 capture_output=True, text=True).stdout.split()
            return out[0] if out else None

        self.until(lambda: self.program.poll() is not None or window(), 10, "the program's window")
        if self.program.poll() is not None:
            raise FlowFailure("zelk-mobile ended by itself (status %d)" % self.program.returncode)
        self.window_id = window()

    def stop(self):
        """Ends the program, the server and Xvfb, all at once."""
        t = time.monotonic()
        if self.program and self.program.poll() is None:
            self.program.send_signal(signal.SIGTERM)
        if self.server and self.server.poll() is None:
            self.server.stdin.close()
        for helper in self.helpers:
            if helper.poll() is None:
                helper.stdin.close()
        if self.xvfb and self.xvfb.poll() is None and (not self.program or self.program.poll() is not None):
            self.xvfb.terminate()
        for process, grace in [(self.program, 4), (self.server, 2)] + [(h, 2) for h in self.helpers] + [(self.xvfb, 2)]:
            if not process:
                continue
            if process is self.xvfb and process.poll() is None:
                process.terminate()  # once the program has let go of the display
            try:
                process.wait(grace)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.log("stopped in %.1f s" % (time.monotonic() - t))

    def log(self, text):
        print("[%5.1f s] %s" % (FLOW_SECONDS - self.remaining(), text))

    def xenv(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        return env

    def program_output(self):
        try:
            return open(self.output_path).read()
        except OSError:
            return ""

    # Waiting

    def remaining(self):
        return self.deadline - time.monotonic()

    def until(self, condition, timeout, what):
        """Waits for `condition()` to be true: `timeout` is what the step
        takes on a quiet machine with room to spare, and it may take
        LOADED_MACHINE times that (never past the flow's own bound). A
        failure says what it waited for, how long, and which bound ended it."""
        started = time.monotonic()
        bound = timeout * LOADED_MACHINE
        end = min(started + bound, self.deadline)
        outer = self.waiting_for
        self.waiting_for = what if outer is None else outer
        try:
            while True:
                value = condition()
                if value:
                    return value
                if time.monotonic() >= end:
                    waited = time.monotonic() - started
                    if started + bound > self.deadline:
                        raise FlowFailure("waited in vain for %s (%.1f s, when the flow's %.0f s ran out)"
                                          % (what, waited, FLOW_SECONDS))
                    raise FlowFailure("waited in vain for %s (%.1f s)" % (what, waited))
                time.sleep(0.05)
        finally:
            self.waiting_for = outer

    # Reading the screen back

    def screen(self):
        """What the program says its screen shows now."""
        path = os.path.join(self.data, "tmp", "screen.txt")
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass
        self.program.send_signal(signal.SIGUSR2)
        started = time.monotonic()
        end = min(started + 5 * LOADED_MACHINE, self.deadline)
        step = " while waiting for %s" % self.waiting_for if self.waiting_for else ""
        while not os.path.exists(path):
            if self.program.poll() is not None:
                raise FlowFailure("zelk-mobile ended (status %d)%s" % (self.program.returncode, step))
            if time.monotonic() >= end:
                raise FlowFailure("no screen text from the program in %.1f s%s%s" % (
                    time.monotonic() - started, step,
                    ", when the flow's %.0f s ran out" % FLOW_SECONDS if end == self.deadline else ""))
            time.sleep(0.02)
        self.last_screen = Screen(open(path).read())
        return self.last_screen

    def wait_for(self, timeout=10, what=None, **criteria):
        """The first view matching `criteria` (see Screen.find_all) once one
        is on screen."""
        found = []

        def check():
            found[:] = self.screen().find_all(**criteria)
            return bool(found)

        self.until(check, timeout, what or "a view with %s" % criteria)
        return found[0]

    def wait_until(self, condition, timeout=10, what="the screen to change"):
        """`condition(screen)`'s first true value."""
        box = []

        def check():
            value = condition(self.screen())
            if value:
                box.append(value)
            return bool(value)

        self.until(check, timeout, what)
        return box[0]

    def settle(self, timeout=5):
        """The screen once two readings in a row are the same (scrolling,
        deceleration and animations have ended)."""
        previous = [None]

        def same():
            # Where things are, not what they say: a spinner turning or a
            # label's text changing is no movement.
            text = "\n".join("%s %s %s" % (v.cls, v.frame, v.visible) for v in self.screen().views)
            if text == previous[0]:
                return True
            previous[0] = text
            time.sleep(0.1)
            return False

        self.until(same, timeout, "the screen to settle")
        return self.last_screen

    def wait_gone(self, timeout=10, **criteria):
        self.until(lambda: not self.screen().find_all(**criteria), timeout, "no view with %s" % criteria)

    # Pictures

    def screenshot(self, name):
        """The window's pixels now, also kept as <shots>/<n>-<name>.png."""
        self.shot_count += 1
        xwd = os.path.join(self.root, "shot.xwd")
        subprocess.run(["xwd", "-silent", "-id", self.window_id, "-out", xwd], env=self.xenv(), check=True)
        width, height, rgb = read_xwd(xwd)
        path = os.path.join(self.shots, "%02d-%s.png" % (self.shot_count, name))
        write_png(path, width, height, rgb)
        return Picture(width, height, rgb, path)

    def window_size(self):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.window_id], env=self.xenv(),
                             capture_output=True, text=True, check=True).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def pixels_per_point(self, screen=None):
        screen = screen or self.last_screen or self.screen()
        width, _ = self.window_size()
        return width / screen.width

    # Pointer and keys, through the X server

    def click_at(self, x, y, screen=None):
        """A click of the left button at (x, y) in screen points."""
        ppp = self.pixels_per_point(screen)
        subprocess.run(["xdotool", "mousemove", "--window", self.window_id, str(round(x * ppp)), str(round(y * ppp)),
                        "click", "1"], env=self.xenv(), check=True)

    def tap(self, view=None, timeout=10, **criteria):
        """Clicks the middle of the shown part of `view`, or of the first view
        matching `criteria` once there is one, when the screen has come to
        rest (a view found during a slide would be clicked where it was)."""
        if view is None:
            self.wait_for(timeout=timeout, **criteria)
        screen = self.settle()
        target = screen.find(**criteria) if view is None else relocate(view, screen)
        if target is None:
            raise FlowFailure("%s went away before it could be clicked" % (view or criteria))
        x, y = target.centre()
        self.log("click at %.0f,%.0f on %s %s" % (x, y, target.cls, target.words() or ""))
        self.click_at(x, y, screen)
        return target

    def drag(self, start, end, steps=12):
        """Presses at `start`, moves to `end` in steps of 1/60 s and lets go
        (points); one xdotool run, so the moves come at the pace of a hand."""
        ppp = self.pixels_per_point()
        sx, sy = start
        ex, ey = end
        command = ["xdotool", "mousemove", "--window", self.window_id, str(round(sx * ppp)), str(round(sy * ppp)),
                   "mousedown", "1"]
        for i in range(1, steps + 1):
            x = sx + (ex - sx) * i / steps
            y = sy + (ey - sy) * i / steps
            command += ["sleep", "0.016", "mousemove", "--window", self.window_id, str(round(x * ppp)),
                        str(round(y * ppp))]
        command += ["mouseup", "1"]
        self.log("drag from %.0f,%.0f to %.0f,%.0f" % (sx, sy, ex, ey))
        subprocess.run(command, env=self.xenv(), check=True)
        self.settle()

    def type_text(self, text):
        subprocess.run(["xdotool", "type", "--window", self.window_id, "--delay", "20", text], env=self.xenv(),
                       check=True)

    def key(self, name):
        """One key by its X name: "Return", "BackSpace", ..."""
        subprocess.run(["xdotool", "key", "--window", self.window_id, name], env=self.xenv(), check=True)

    # The fake server's side

    def requests(self, pattern="", kind="request"):
        """The paths the fake server was asked for, matching `pattern`."""
        out = []
        for line in list(self.server_lines):
            if line.startswith(kind + " "):
                path = line.split(" ", 2)[2]
                if re.search(pattern, path):
                    out.append(path)
        return out

    def requests_of_account(self, pattern=""):
        """The paths the fake account service was asked for, matching `pattern`."""
        out = []
        for line in list(self.server_lines):
            if line.startswith("account-request "):
                path = line.split(" ", 2)[2]
                if re.search(pattern, path):
                    out.append(path)
        return out

    def uploads(self):
        """The fake server's "upload <filename> <bytes>" lines: the photos it took."""
        return [line[len("upload "):] for line in list(self.server_lines) if line.startswith("upload ")]

    def check(self, condition, message):
        if not condition:
            raise FlowFailure(message)


def main(flow, name=None, server_args=(), prepare=None):
    """Runs `flow(app)` on the device named by --device; exits 0, 1 or 77.
    `server_args` go to the fake server; `prepare(app)`, when given, runs
    once the server listens, before the program starts (to fill its data
    root, or start more fakes), and may answer more environment for it."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--device", default="phone", choices=("phone", "tablet"))
    parser.add_argument("--program", required=True)
    parser.add_argument("--server", required=True)
    args = parser.parse_args()
    # Lines as they come, so a flow that ctest ends early still shows how far it got.
    sys.stdout.reconfigure(line_buffering=True)
    name = name or os.path.splitext(os.path.basename(sys.argv[0]))[0].removeprefix("flow_")
    app = App(args, name)
    status = 0
    started = time.monotonic()
    try:
        # The server needs no display: it starts while Xvfb does.
        app.launch_server(server_args)
        app.start_xvfb()
        app.log("Xvfb on %s" % app.display)
        app.wait_for_server()
        app.log("fake library server on port %d" % app.server_ports["http"])
        app.start_program(prepare(app) if prepare else None)
        app.log("zelk-mobile --window --device %s is up" % app.device)
        flow(app)
        print("%s on the %s: passed in %.1f s; pictures in %s" % (name, app.device, time.monotonic() - started,
                                                                 app.shots))
    except Exception as failure:  # a fault of the driver fails the flow the same way
        status = 1
        if not isinstance(failure, FlowFailure):
            import traceback
            traceback.print_exc()
        print("%s on the %s FAILED: %s" % (name, app.device, failure), file=sys.stderr)
        try:
            if app.window_id:
                print("screenshot: %s" % app.screenshot("failed").path, file=sys.stderr)
        except Exception as e:  # the failure matters more than its picture
            print("no screenshot: %s" % e, file=sys.stderr)
        if app.last_screen is not None:
            print("---- last screen text\n" + app.last_screen.text, file=sys.stderr)
        print("---- program output\n" + app.program_output()[-6000:], file=sys.stderr)
    finally:
        app.stop()
        if status == 0:
            shutil.rmtree(app.root, ignore_errors=True)
        else:
            print("kept: %s" % app.root, file=sys.stderr)
    sys.exit(status)
