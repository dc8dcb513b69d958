#!/usr/bin/env python3
"""Checks every quoted #include of the source tree against the link graph of the build.

Every library adds the source root to its include path, so a header-only include across the
graph compiles; this check is what keeps the graph honest.

A file belongs to the targets that list it among their sources; any other file belongs to the
targets of the nearest folder above it that holds a source of theirs (or is their CMake folder).
A file may include another when one of the included file's targets is one of its own or can be
reached from it: what the target links, then what those pass on to their users, transitively
(CMake's usage requirements; a library's private link, $<LINK_ONLY:...>, reaches the linker only).
A listed file must be able to do so in each of its targets; an unlisted header of a folder that
several targets share, in one of them.
Files of no target in this build (another build's folders) are not checked.

usage: include_graph.py <source root> <binary dir> <link graph file>
(the graph file is the one cmake/vell_link_graph.cmake writes)
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc", ".ipp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
LINK_ONLY = re.compile(r"^\$<LINK_ONLY:(.*)>$")
NAME = re.compile(r"[A-Za-z0-9_.+:-]+")


def split_items(field):
    """A ";"-list as CMake writes it; generator expressions keep their inner ";"."""
    items, depth, cur = [], 0, ""
    for ch in field:
        if ch == ";" and depth == 0:
            items.append(cur)
            cur = ""
            continue
        if ch == "<" and cur.endswith("$"):
            depth += 1
        elif ch == ">" and depth > 0:
            depth -= 1
        cur += ch
    items.append(cur)
    return [i for i in items if i and not i.startswith("::@")]


def read_graph(path):
    targets = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            name, source_dir, linked, interface, sources = (line.split("\t") + [""] * 5)[:5]
            targets[name] = {
                "dir": os.path.normpath(source_dir),
                "linked": split_items(linked),
                "interface": split_items(interface),
                "sources": [os.path.normpath(s) for s in split_items(sources) if not s.startswith("$<")],
            }
    return targets


def link_names(items, known, usage_only):
    """The project targets named by link items; usage_only drops private links of libraries."""
    names = []
    for item in items:
        m = LINK_ONLY.match(item)
        if m:
            if usage_only:
                continue
            item = m.group(1)
        if item in known:
            names.append(item)
        elif item.startswith("$<"):
            names.extend(n for n in NAME.findall(item) if n in known)
    return names


def reachable(targets):
    """For each target, the targets whose headers it may include (itself included)."""
    passes_on = {t: link_names(v["interface"], targets, True) for t, v in targets.items()}
    memo = {}

    def interface_closure(t, seen):
        if t in memo:
            return memo[t]
        out = {t}
        for d in passes_on[t]:
            if d not in seen:
                out |= interface_closure(d, seen | {d})
        memo[t] = out
        return out

    result = {}
    for t, v in targets.items():
        out = {t}
        for d in link_names(v["linked"], targets, False):
            out |= interface_closure(d, {d})
        result[t] = out
    return result


class Owners:
    def __init__(self, targets, root):
        self.root = root
        self.listed = {}
        self.homes = {}
        for t, v in targets.items():
            if v["dir"].startswith(root):
                self.homes.setdefault(v["dir"], set()).add(t)
            for s in v["sources"]:
                if s.startswith(root + os.sep):
                    self.listed.setdefault(s, set()).add(t)
                    self.homes.setdefault(os.path.dirname(s), set()).add(t)

    def of(self, path):
        if path in self.listed:
            return self.listed[path]
        d = os.path.dirname(path)
        while True:
            if d in self.homes:
                return self.homes[d]
            if d == self.root or len(d) <= len(self.root):
                return set()
            d = os.path.dirname(d)


def source_files(root, binary_dir):
    for d, subdirs, files in os.walk(root):
        subdirs[:] = sorted(s for s in subdirs
                            if not s.startswith(".")
                            and os.path.join(d, s) != binary_dir
                            and not os.path.exists(os.path.join(d, s, "CMakeCache.txt")))
        for f in sorted(files):
            if f.endswith(SOURCE_SUFFIXES):
                yield os.path.join(d, f)


def resolve(root, including, name):
    for base in (os.path.dirname(including), root):
        p = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(p):
            return p
    return None  # not in the tree: a system or generated header


def names(ts):
    ts = sorted(ts)
    return ts[0] if len(ts) == 1 else "{" + ", ".join(ts) + "}"


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    root = os.path.realpath(argv[1])
    binary_dir = os.path.realpath(argv[2])
    targets = read_graph(argv[3])
    if not targets:
        print(f"{argv[3]}: no targets", file=sys.stderr)
        return 2
    owners = Owners(targets, root)
    may_include = reachable(targets)

    faults, files, includes = [], 0, 0
    for path in source_files(root, binary_dir):
        mine = owners.of(path)
        if not mine:
            continue
        files += 1
        rel = os.path.relpath(path, root)
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                included = resolve(root, path, m.group(1))
                if included is None:
                    continue
                includes += 1
                theirs = owners.of(included)
                if not theirs:
                    faults.append(f"{rel}:{number}: includes {m.group(1)}, which belongs to no target")
                    continue
                # A listed file is compiled into each of its targets; a header of a folder that
                # several targets share (bench/, fuzz/) serves those that include it.
                groups = [{t} for t in sorted(mine)] if path in owners.listed else [mine]
                for group in groups:
                    if not theirs & set().union(*(may_include[t] for t in group)):
                        who = (f"{names(group)} does not link" if len(group) == 1
                               else f"no target of {os.path.dirname(rel)}/ links")
                        faults.append(f"{rel}:{number}: includes {m.group(1)} of {names(theirs)}, "
                                      f"but {who} {names(theirs)}")
    for fault in faults:
        print(fault)
    print(f"{includes} includes in {files} files of {len(targets)} targets: {len(faults)} wrong-way")
    if files == 0:
        print("no file checked", file=sys.stderr)
        return 2
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
