#!/usr/bin/env python3
"""Reads a C header written in the plain-comment style of slotkeep.h and
writes it to standard output as Doxygen reads it, line for line (so that
Doxygen's warnings name the header's own lines):

- the header's opening comment becomes the file's documentation;
- a comment that ends on the line before a declaration documents it;
  a run of #define lines under one comment forms a group that shares it;
- a comment after code on the same line documents that line's member;
- every other comment (section rulers, free paragraphs, a comment with a
  blank line after it) stays a plain comment.

  scripts/doxygen-filter.py HEADER
"""
import re
import sys

# A line of a comment's code block: " *" and more than the one space that
# starts the text.
CODE_LINE = re.compile(r"^\s*\* {5,}\S")


def escape_text(line):
    """A backslash before a letter and a percent sign as Doxygen shows them
    as written, outside double quotes (inside them it reads no commands and
    would show the escape)."""
    parts = re.split(r'("[^"]*")', line)
    for k in range(0, len(parts), 2):
        parts[k] = re.sub(r"\\(?=[A-Za-z])", r"\\\\", parts[k]).replace("%", "\\%")
    return "".join(parts)


def main(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out = list(lines)
    n = len(lines)
    i = 0
    first_comment = True
    while i < n:
        line = lines[i]
        stripped = line.lstrip()
        if stripped.startswith("/*") and not stripped.startswith("/**"):
            # A comment starting a line: find its end.
            end = i
            while "*/" not in lines[end]:
                end += 1
            ruler = re.match(r"/\* *(-{3,}|={3,})", stripped) is not None
            nxt = end + 1
            follows = nxt < n and lines[nxt].strip() != ""
            if first_comment:
                out[i] = line.replace("/*", "/** @file", 1)
            elif not ruler and follows and not lines[nxt].lstrip().startswith("/*"):
                out[i] = line.replace("/*", "/**", 1)
                # A run of #defines under one comment (constants named
                # together): a member group that shares it. Functions and
                # types each need a comment of their own.
                run = nxt
                while run < n and lines[run].startswith("#define") and "/*" not in lines[run]:
                    run += 1
                if run - nxt >= 2:
                    out[end] = out[end] + " /**@{*/"
                    # Closed on the line after the run: after a #define it
                    # would be read as part of the macro.
                    out[run] = "/**@}*/ " + out[run]
            if out[i] is not line:
                # A doc comment: a backslash is text here (a Windows path),
                # never one of Doxygen's commands. Code lines (indented
                # beyond the text) are shown as they stand: there Doxygen
                # reads no commands, and an escape would show.
                for k in range(i, end + 1):
                    if not CODE_LINE.match(out[k]):
                        out[k] = escape_text(out[k])
            first_comment = False
            i = end + 1
            continue
        # A comment after code documents the member on that line.
        m = re.search(r"^(\s*\S.*?)(/\*)(?!\*)", line)
        if m and not stripped.startswith("*"):
            out[i] = line[: m.start(2)] + "/**<" + line[m.end(2):]
        i += 1
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
