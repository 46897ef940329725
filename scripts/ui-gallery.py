#!/usr/bin/env python3
"""Renders every picture of the screens and writes the gallery.

Finds the tests that write pictures (a test whose body calls writePicture),
runs only those, each test in a process of its own as ctest does (a test
must not draw with what an earlier test left), with ZELK_UI_PICTURES at
BUILD/ui-pictures, then writes BUILD/ui-pictures/index.html: one figure per
picture, captioned with its screen and state (the "<name>.txt" beside it).

usage: ui-gallery.py BUILD_DIR
"""
import concurrent.futures
import html
import os
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
TEST_HEADER = re.compile(r"^TEST(?:_F|_P)?\(\s*(\w+)\s*,\s*(\w+)\s*\)", re.M)


def picture_tests():
    """{folder: [Suite.Name, ...]} of the tests that write pictures."""
    found = {}
    for source in sorted((ROOT / "tests").rglob("*.cpp")):
        folder = source.relative_to(ROOT / "tests").parts[0]
        text = source.read_text(encoding="utf-8")
        heads = list(TEST_HEADER.finditer(text))
        for i, head in enumerate(heads):
            end = heads[i + 1].start() if i + 1 < len(heads) else len(text)
            if "writePicture(" in text[head.end():end]:
                found.setdefault(folder, []).append("%s.%s" % (head.group(1), head.group(2)))
    return found


def run(build, out):
    env = dict(os.environ, ZELK_UI_PICTURES=str(out))
    failed = []

    def one(program, test):
        result = subprocess.run([str(program), "--gtest_filter=%s:*/%s/*" % (test, test)], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return test, result

    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        for folder, tests in sorted(picture_tests().items()):
            program = build / "tests" / ("test_" + folder)
            if not program.exists():
                failed.append("%s (not built)" % program)
                continue
            bad = []
            for test, result in pool.map(lambda t: one(program, t), tests):
                if result.returncode != 0:
                    sys.stdout.write(result.stdout[-4000:])
                    bad.append(test)
            print("%s: %d picture tests, %s" % (program.name, len(tests), "FAILED" if bad else "ok"))
            failed += ["%s %s" % (program.name, t) for t in bad]
    return failed


def caption(png):
    side = png.with_suffix(".txt")
    if side.exists():
        lines = side.read_text(encoding="utf-8").splitlines() + ["", ""]
        return lines[0], lines[1]
    return png.stem, ""


def write_index(out):
    figures = []
    for png in sorted(out.glob("*.png"), key=lambda p: (caption(p), p.name)):
        screen, state = caption(png)
        cut = png.with_name(png.stem + ".cut.txt")
        cuts = [t for t in cut.read_text(encoding="utf-8").splitlines() if t] if cut.exists() else []
        note = "<br><i>cut: %s</i>" % html.escape(", ".join(cuts)) if cuts else ""
        figures.append(
            '<figure><a href="%s"><img src="%s" alt="%s"></a>'
            "<figcaption><b>%s</b><br>%s%s</figcaption></figure>"
            % (html.escape(png.name), html.escape(png.name), html.escape(screen), html.escape(screen),
               html.escape(state), note))
    page = (
        "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Screens</title>\n"
        "<style>body{font-family:sans-serif;background:#222;color:#ddd;margin:1em}"
        "figure{display:inline-block;vertical-align:top;margin:0 1em 2em 0;text-align:center}"
        "img{width:320px;border:1px solid #555;background:#000}figcaption{max-width:320px}</style>\n"
        "</head><body><h1>Screens</h1>\n%s\n</body></html>\n" % "\n".join(figures))
    (out / "index.html").write_text(page, encoding="utf-8")
    return len(figures)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    build = pathlib.Path(sys.argv[1]).resolve()
    out = build / "ui-pictures"
    out.mkdir(parents=True, exist_ok=True)
    for old in list(out.glob("*.png")) + list(out.glob("*.txt")):
        old.unlink()
    failed = run(build, out)
    count = write_index(out)
    print("%d pictures: %s" % (count, out / "index.html"))
    if failed:
        print("failed: " + ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
