#!/usr/bin/python3
"""Prints what a screen reader finds in the bench's window through AT-SPI:
one line per element it would speak, in tree order, as role|name|description,
and for a label the element it names. Unnamed groupings (fillers) and scroll
bars are left out. Usage: accessible_names.py PID. Gives up after 30 s."""
import sys
import time

import pyatspi

SILENT_ROLES = {"filler", "scroll bar"}


def find_application(pid, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:  # an application going away meanwhile
                continue
        time.sleep(0.3)
    return None


def labelled(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABEL_FOR:
            target = relation.getTarget(0)
            return f"{target.getRoleName()} {target.name}"
    return ""


def walk(node, lines, budget):
    if budget[0] <= 0:
        return
    budget[0] -= 1
    role = node.getRoleName()
    if role not in SILENT_ROLES or node.name:
        line = f"{role}|{node.name}|{node.description}"
        if role == "label":
            line += f"|{labelled(node)}"
        lines.append(line)
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), lines, budget)


def main():
    app = find_application(int(sys.argv[1]))
    if app is None:
        print("the bench did not appear on the accessibility bus", file=sys.stderr)
        return 2
    lines = []
    for i in range(app.childCount):
        walk(app.getChildAtIndex(i), lines, [500])
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
