#!/usr/bin/env python3
"""The include check over a small tree and graph of its own: which includes it lets through."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "include_graph.py")

# a <- b (public); c links b privately, so c's users reach neither b nor a; t links c.
# s1 and s2 share the folder s/ and both compile s/both.cpp; s1 links a.
GRAPH = [
    ("a", "a", "", "", ["a/a.cpp"]),
    ("b", "b", "a", "a", ["b/b.cpp"]),
    ("c", "c", "::@(0x1);b;::@", "$<LINK_ONLY:b>", ["c/c.cpp"]),
    ("t", "t", "c", "", ["t/t.cpp"]),
    ("s1", "s", "a", "", ["s/one.cpp", "s/both.cpp"]),
    ("s2", "s", "", "", ["s/two.cpp", "s/both.cpp"]),
]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        root = os.path.realpath(root)
        for rel, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        graph = os.path.join(root, "build", "link_graph.tsv")
        os.makedirs(os.path.dirname(graph))
        with open(graph, "w") as f:
            for name, d, linked, interface, sources in GRAPH:
                srcs = ";".join(os.path.join(root, s) for s in sources)
                f.write(f"{name}\t{os.path.join(root, d)}\t{linked}\t{interface}\t{srcs}\n")
        p = subprocess.run([sys.executable, CHECK, root, os.path.join(root, "build"), graph],
                           capture_output=True, text=True)
        return p.returncode, [l for l in p.stdout.splitlines() if ": includes " in l]


def tree():
    files = {s: "" for *_, sources in GRAPH for s in sources}
    files.update({"a/a.h": "", "b/b.h": "", "c/c.h": "", "s/shared.h": ""})
    return files


class IncludeGraph(unittest.TestCase):
    def test_cases(self):
        cases = [
            # (file, include, wrong-way message or None)
            ("b/b.h", "a/a.h", None),
            ("a/a.h", "b/b.h", "a/a.h:1: includes b/b.h of b, but a does not link b"),
            ("c/c.cpp", "a/a.h", None),  # through b, which passes a on
            ("t/t.cpp", "b/b.h", "t/t.cpp:1: includes b/b.h of b, but t does not link b"),
            ("t/t.cpp", "c/c.h", None),
            ("s/shared.h", "a/a.h", None),  # one of the folder's targets links a
            ("s/shared.h", "b/b.h", "s/shared.h:1: includes b/b.h of b, but no target of s/ links b"),
            ("s/two.cpp", "a/a.h", "s/two.cpp:1: includes a/a.h of a, but s2 does not link a"),
            ("s/both.cpp", "a/a.h", "s/both.cpp:1: includes a/a.h of a, but s2 does not link a"),
            ("b/b.cpp", "missing/nowhere.h", None),  # not in the tree: a system or generated header
        ]
        for path, include, fault in cases:
            with self.subTest(path=path, include=include):
                files = tree()
                files[path] = f'#include "{include}"\n'
                rc, faults = run(files)
                self.assertEqual(faults, [fault] if fault else [])
                self.assertEqual(rc, 1 if fault else 0)

    def test_an_empty_graph_is_an_error(self):
        with tempfile.TemporaryDirectory() as root:
            graph = os.path.join(root, "graph.tsv")
            open(graph, "w").close()
            self.assertEqual(subprocess.run([sys.executable, CHECK, root, root, graph],
                                            capture_output=True).returncode, 2)


if __name__ == "__main__":
    unittest.main()
