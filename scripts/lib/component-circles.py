#!/usr/bin/env python3
"""Prints every circle of includes between the components of one folder, one per line as
"folder: A -> B -> A", and exits 1 when there is one.

A component is a header and its sources: core/LogFile.h with core/LogFile.cpp, and
platform/linux/SerialPort.cpp with platform/SerialPort.h (a platform's sources implement the
folder's header of their name). A component A of a folder depends on B of the same folder when
any of A's files includes B's header ("folder/B.h", or "B.h" beside it).

usage: component-circles.py ROOT FOLDER...
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCES = ('.h', '.hpp', '.cpp', '.cc')


def components(root, folder):
    """{component name: [file paths]} of folder (its subfolders' sources join the component of
    their name)."""
    found = {}
    top = os.path.join(root, folder)
    for here, _, files in os.walk(top):
        for name in files:
            stem, ext = os.path.splitext(name)
            if ext in SOURCES:
                found.setdefault(stem, []).append(os.path.join(here, name))
    return found


def edges(root, folder, parts):
    graph = {name: set() for name in parts}
    for name, files in parts.items():
        for path in files:
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                if '/' in target:
                    head, _, rest = target.partition('/')
                    if head != folder or '/' in rest:
                        continue
                    target = rest
                elif os.path.dirname(path) != os.path.join(root, folder):
                    continue  # beside a file of a subfolder: not one of the folder's headers
                stem = os.path.splitext(target)[0]
                if stem in graph and stem != name:
                    graph[name].add(stem)
    return graph


def circles(graph):
    """The strongly connected components of more than one member (Tarjan), each as a path that
    closes on itself."""
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                out.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return out


def cycle_through(graph, group):
    """One circle through the group's first member, within the group (breadth first)."""
    members = set(group)
    start = group[0]
    previous = {start: None}
    queue = [start]
    while queue:
        v = queue.pop(0)
        for w in sorted(graph[v]):
            if w not in members:
                continue
            if w == start:
                path = [v]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return [start] + list(reversed(path[:-1])) + [v] + [start] if v != start else [start, start]
            if w not in previous:
                previous[w] = v
                queue.append(w)
    return group


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    root, folders = argv[1], argv[2:]
    bad = 0
    for folder in folders:
        if not os.path.isdir(os.path.join(root, folder)):
            continue
        parts = components(root, folder)
        graph = edges(root, folder, parts)
        for group in circles(graph):
            path = cycle_through(graph, group)
            # A path from cycle_through repeats the start at both ends; drop a doubled middle.
            shown = [p for i, p in enumerate(path) if i == 0 or p != path[i - 1]]
            print('%s: %s (%d components: %s)' % (folder, ' -> '.join(shown), len(group), ', '.join(group)))
            bad = 1
    return bad


if __name__ == '__main__':
    sys.exit(main(sys.argv))
