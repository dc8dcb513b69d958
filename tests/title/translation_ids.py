#!/usr/bin/env python3
"""Finds every message id the program's sources hand to the message catalog.

An id is a narrow string literal ("...", never u"..." or u8"...") given to i18n::translate or
to one of the helpers below that pass their argument on to it (in the argument position
named there), or a named constant of such a literal (of the file, or of the header of a .cpp)
given to them. A call of translate whose
argument holds no literal, in a place not listed under DYNAMIC (the helpers' own bodies and
the ids that are data: command and setting names, which the catalog test checks after a real
start-up), fails the scan: a new helper is named here, or the new text would go unchecked.

usage: translation_ids.py <source root> <output file>
Writes one C string literal per line, followed by a comma, in sorted order.
"""
import os
import re
import sys

FOLDERS = ("app", "engine", "framework", "title")
SUFFIXES = (".cpp", ".h")

# Helpers that pass an id on to translate: name -> the argument that holds it. Those with
# common names count only in their own file.
HELPERS = {
    "translate": 0,
    "translated": 0,
    "reportEvaluationFailure": 0,
    "UserCmdWithQuestion": 1,
}
FILE_HELPERS = {
    "engine/app/audio_setting.cpp": {"title": 0},
    "engine/app/play_mode_user_cmds.cpp": {"tell": 0},
    "engine/app/scenario_check.cpp": {"tr": 0},
    "engine/media/ogg_file_reader.cpp": {"warn": 0},
    "engine/script/variable_manager.cpp": {"report": 0},
    "engine/windows/config_window.cpp": {"makeButton": 3},
    "engine/windows/message_box.cpp": {"makeButton": 1},
    "framework/screen/screen_window.cpp": {"logText": 1},
}

# Calls of translate without a literal, per file: the helpers above and ids that are data.
DYNAMIC = {
    "engine/app/audio_setting.cpp": 1,  # title(what)
    "engine/app/play_mode_user_cmds.cpp": 1,  # UserCmdRewind::tell(text)
    "engine/app/scenario_check.cpp": 1,  # tr(id)
    "engine/events/key_cmd_sender.cpp": 1,  # user command names
    "engine/events/play_mode_user_cmds.cpp": 1,  # UserCmdWithQuestion's question
    "engine/media/ogg_file_reader.cpp": 1,  # warn(text)
    "engine/script/expression_evaluator.cpp": 1,  # reportEvaluationFailure(message)
    "engine/script/variable_manager.cpp": 1,  # report(id)
    "engine/windows/message_box.cpp": 1,  # makeButton's caption
    "framework/screen/screen_window.cpp": 1,  # logText(level, id)
    "title/save_window.cpp": 1,  # the menu's captions, below
}

# Arrays whose literals are ids: file -> array names.
ID_ARRAYS = {"title/save_window.cpp": ("captions",)}

LITERAL = re.compile(r'(?<![A-Za-z0-9_])("(?:[^"\\\n]|\\.)*")')
ESCAPES = {"n": "\n", "t": "\t", "\\": "\\", '"': '"', "'": "'", "r": "\r", "0": "\0"}


def strip_comments(text):
    """The text with comments blanked; literals (and their prefixes) kept as they are."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
        elif c == '"' and i > 0 and text[i - 1] == "R":
            m = re.match(r'"([^(\s]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""')  # a raw literal is no id
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i : j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def unescape(literal):
    body, out, i = literal[1:-1], [], 0
    while i < len(body):
        if body[i] == "\\" and i + 1 < len(body):
            out.append(ESCAPES.get(body[i + 1], body[i + 1]))
            i += 2
        else:
            out.append(body[i])
            i += 1
    return "".join(out)


def literals(text):
    """(prefix, body) of every string literal of the text, in order, with its end."""
    i, n = 0, len(text)
    while i < n:
        if text[i] != '"':
            i += 1
            continue
        start = i
        while start > 0 and (text[start - 1].isalnum() or text[start - 1] == "_"):
            start -= 1
        j = i + 1
        while j < n and text[j] != '"':
            j += 2 if text[j] == "\\" else 1
        yield text[start:i], text[i : j + 1], start, j + 1
        i = j + 1


def narrow_literals(arg):
    """The narrow literals of an argument, adjacent ones joined; prefixed ones are skipped."""
    found, pending, last_end = [], None, None
    for prefix, literal, start, end in literals(arg):
        joined = pending is not None and not prefix and arg[last_end:start].strip() == ""
        if pending is not None and not joined:
            found.append(pending)
            pending = None
        if not prefix:
            pending = (pending if joined else "") + unescape(literal)
        last_end = end
    if pending is not None:
        found.append(pending)
    return found


def arguments(text, open_paren):
    """The top-level arguments of the call whose "(" is at open_paren."""
    args, depth, cur, i = [], 0, [], open_paren + 1
    while i < len(text):
        c = text[i]
        if c == '"':
            j = i + 1
            while j < len(text) and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            cur.append(text[i : j + 1])
            i = j + 1
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                args.append("".join(cur))
                return args
            depth -= 1
        elif c == "," and depth == 0:
            args.append("".join(cur))
            cur = []
            i += 1
            continue
        cur.append(c)
        i += 1
    return args


def constants(text):
    """Named narrow literals of the file: `name[] = "..."` or `name = "..."`."""
    out = {}
    for m in re.finditer(r'\b([A-Za-z_]\w*)\s*(?:\[\s*\])?\s*=\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+)[;,]', text):
        lits = narrow_literals(m.group(2))
        if lits:
            out[m.group(1)] = lits[0]
    return out


def scan(root):
    ids, problems = set(), []
    for folder in FOLDERS:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8") as f:
                    text = strip_comments(f.read())
                helpers = dict(HELPERS, **FILE_HELPERS.get(rel, {}))
                call = re.compile(r"\b(" + "|".join(helpers) + r")\s*\(")
                named = constants(text)
                header = os.path.splitext(path)[0] + ".h"
                if path.endswith(".cpp") and os.path.isfile(header):
                    with open(header, encoding="utf-8") as f:
                        named = dict(constants(strip_comments(f.read())), **named)
                dynamic = 0
                for m in call.finditer(text):
                    # Only the catalog's translate: other classes have translate members too.
                    if m.group(1) == "translate" and not text[: m.start()].endswith("i18n::"):
                        continue
                    args = arguments(text, m.end() - 1)
                    index = helpers[m.group(1)]
                    if index >= len(args):
                        continue
                    arg = args[index].strip()
                    lits = narrow_literals(arg)
                    if lits:
                        ids.update(lits)
                    elif arg in named:
                        ids.add(named[arg])
                    elif m.group(1) == "translate":
                        dynamic += 1
                for array in ID_ARRAYS.get(rel, ()):
                    m = re.search(r"\b" + array + r"\s*\[\s*\]\s*=\s*\{([^}]*)\}", text)
                    if m:
                        ids.update(narrow_literals(m.group(1)))
                    else:
                        problems.append(f"{rel}: no array {array}")
                if dynamic != DYNAMIC.get(rel, 0):
                    problems.append(
                        f"{rel}: {dynamic} calls of translate without a literal, {DYNAMIC.get(rel, 0)} listed"
                    )
    return ids, problems


def c_literal(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    ids, problems = scan(sys.argv[1])
    if problems:
        sys.exit("translation_ids.py: " + "\n".join(problems))
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[2])), exist_ok=True)
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        for i in sorted(ids, key=lambda s: s.encode("utf-8")):
            f.write(c_literal(i) + ",\n")


if __name__ == "__main__":
    main()
