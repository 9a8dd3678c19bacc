#!/usr/bin/python3
"""What assistive technology is told about the desktop, read from the accessibility bus.

Usage: /usr/bin/python3 atspi_probe.py

Walks every application on the accessibility bus as a screen reader sees it
and writes one JSON object to standard output:

  {"announced": [{"role", "name", "description", "application", "live", "focused"}],
   "focused": [{"role", "name", "application"}],
   "active": [{"role", "name", "application"}]}

"announced" holds what a screen reader speaks of its own accord when it
appears: alerts, notifications and live regions (with the region's text as
its name where it has none); "focused" every object that holds the focus; and
"active" every window that is the active one. Debian's python3 carries the
bindings (gir1.2-atspi-2.0); run it with /usr/bin/python3.
"""
import json

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

ANNOUNCED = {Atspi.Role.ALERT, Atspi.Role.NOTIFICATION}
# A tree deeper than this is a cycle, not a page.
DEPTH = 60


def role_name(node):
    return Atspi.Role(node.get_role()).value_nick


def text_of(node):
    """The text inside a node and its descendants, as a screen reader would read it."""
    try:
        text = node.get_text_iface()
        if text is not None:
            return text.get_text(0, text.get_character_count())
    except Exception:
        pass
    return ""


def attributes(node):
    try:
        return node.get_attributes() or {}
    except Exception:
        return {}


def walk(node, application, found, depth=0):
    if node is None or depth > DEPTH:
        return
    try:
        role = node.get_role()
        states = node.get_state_set()
        name = node.get_name() or ""
    except Exception:
        return  # gone while being read
    live = attributes(node).get("live", "off")
    if role in ANNOUNCED or live in ("polite", "assertive"):
        found["announced"].append({
            "role": role_name(node),
            "name": name or text_of(node),
            "description": node.get_description() or "",
            "application": application,
            "live": live,
            "focused": states.contains(Atspi.StateType.FOCUSED),
        })
    if states.contains(Atspi.StateType.FOCUSED):
        found["focused"].append({"role": role_name(node), "name": name, "application": application})
    if states.contains(Atspi.StateType.ACTIVE) and role in (Atspi.Role.FRAME, Atspi.Role.WINDOW, Atspi.Role.DIALOG):
        found["active"].append({"role": role_name(node), "name": name, "application": application})
    try:
        count = node.get_child_count()
    except Exception:
        return
    for index in range(count):
        try:
            child = node.get_child_at_index(index)
        except Exception:
            continue
        walk(child, application, found, depth + 1)


def main():
    # A busy application answers late; one that hangs must not hold the probe for long.
    Atspi.set_timeout(5000, 15000)
    desktop = Atspi.get_desktop(0)
    found = {"announced": [], "focused": [], "active": []}
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is None:
            continue
        walk(application, application.get_name() or "", found)
    print(json.dumps(found, ensure_ascii=False))


if __name__ == "__main__":
    main()
