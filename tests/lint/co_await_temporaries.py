#!/usr/bin/env python3
"""Finds temporaries that GCC 12 destroys twice: an aggregate initialized with braces, or a lambda
that captures by value, made inside the operand of a co_await. Such a value must be named in a
statement of its own before it is awaited. Prints each finding and exits 1 when there is one."""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
folders = ["src", "tests", "bench"]


def strip(text):
    """Blanks comments and string and character literals, keeping offsets."""
    out = list(text)
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            j += 1
        else:
            i += 1
            continue
        for k in range(i, min(j, n)):
            if out[k] != "\n":
                out[k] = " "
        i = j
    return "".join(out)


def operand(text, start):
    """The co_await operand from start to the ';' or closing bracket at its own depth."""
    depth, j = 0, start
    while j < len(text):
        c = text[j]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                break
            depth -= 1
        elif c == ";" and depth == 0:
            break
        j += 1
    return text[start:j]


def by_value(capture):
    capture = capture.strip()
    return capture and capture != "&" and capture != "this" and not capture.startswith("&")


def without_lambda_bodies(op):
    """The operand with the bodies of its lambdas blanked: what they make is made when they run."""
    out = list(op)
    for lam in re.finditer(r"\]\s*(\([^()]*(\([^()]*\)[^()]*)*\))?\s*(mutable\s*)?(noexcept\s*)?(->\s*[\w:<>, ]+?)?\s*\{", op):
        start = lam.end()
        depth, j = 1, start
        while j < len(op) and depth:
            depth += {"{": 1, "}": -1}.get(op[j], 0)
            j += 1
        for k in range(start, j - 1):
            out[k] = " "
    return "".join(out)


def findings(text):
    for m in re.finditer(r"(?<!operator )\bco_await\b", text):
        op = without_lambda_bodies(operand(text, m.end()))
        reason = None
        # A brace that opens a value rather than a lambda's body.
        for b in re.finditer(r"[(,]\s*\{|\w\s*\{", op):
            before = op[: b.end() - 1].rstrip()
            if re.search(r"(\)|mutable|noexcept|->\s*[\w:<>]+)$", before):
                continue
            reason = "a braced temporary"
            break
        for lam in re.finditer(r"\[([^\[\]]*)\]\s*(?=\(|\{|mutable|->)", op):
            if any(by_value(c) for c in lam.group(1).split(",")):
                reason = reason or "a lambda capturing by value"
        if reason:
            yield m.start(), reason


problems = 0
for folder in folders:
    for directory, _, files in os.walk(os.path.join(root, folder)):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = strip(f.read())
            for offset, reason in findings(text):
                line = text.count("\n", 0, offset) + 1
                print(f"{os.path.relpath(path, root)}:{line}: {reason} in a co_await operand; name it first")
                problems += 1
sys.exit(1 if problems else 0)
