#!/usr/bin/env python3
"""Finds the include circles of the source tree and fails on one larger
than --most files.

A header and its source (a.h, a.cpp) are one unit, as a reader opens
them together; unit A points at unit B when either of A's files includes
B's header. A circle is a set of units each reachable from every other
(a strongly connected component): a change to any of its headers can
rebuild, and break, all of them.

Usage: scripts/include-circles.py [--most N] [--show K] FOLDER...
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def units_and_edges(folders):
    files = []
    for folder in folders:
        for directory, _, names in os.walk(folder):
            files += [os.path.join(directory, n) for n in names if n.endswith((".h", ".cpp"))]
    unit = lambda path: os.path.splitext(os.path.normpath(path))[0]
    units = {unit(f) for f in files}
    edges = {u: set() for u in units}
    for f in files:
        with open(f, errors="replace") as text:
            for line in text:
                m = INCLUDE.match(line)
                if m:
                    target = unit(m.group(1))
                    if target in units and target != unit(f):
                        edges[unit(f)].add(target)
    return edges


def circles(edges):
    """Tarjan's components, without recursion (the tree is deep)."""
    index, low, on_stack, stack, out = {}, {}, set(), [], []
    counter = 0
    for root in sorted(edges):
        if root in index:
            continue
        work = [(root, iter(sorted(edges[root])))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges[child]))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    out.append(sorted(component))
    return sorted(out, key=len, reverse=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--most", type=int, default=12)
    parser.add_argument("--show", type=int, default=0, help="list the K largest circles")
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()
    found = circles(units_and_edges(args.folders))
    for c in found[: args.show]:
        print("%d files: %s" % (len(c), ", ".join(c)))
    too_large = [c for c in found if len(c) > args.most]
    for c in too_large:
        print("include-circles: a circle of %d files (at most %d): %s" % (len(c), args.most, ", ".join(c)),
              file=sys.stderr)
    return 1 if too_large else 0


if __name__ == "__main__":
    sys.exit(main())
