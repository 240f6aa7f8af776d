#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# What a screen reader finds in the program over AT-SPI: the name and role
# of every control of the dialog and the About box, and the watch's box
# announced as it appears. Run in a D-Bus session of its own, on the X
# display in DISPLAY, in a network namespace with the veth link wb:
#   accessibility_check.py TARNWICK
# Prints what it found; exits 1 when something is missing.
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

failures = []
events = []


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait(condition, seconds=20):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        pump()
        try:
            value = condition()
        except Exception:  # an object that went away while it was read
            value = None
        if value:
            return value
        time.sleep(0.05)
    return None


def children(node):
    return [node[i] for i in range(node.childCount)]


def describe(node):
    """Role and name of each control below node (table cells left out)."""
    found = []
    for child in children(node):
        role = child.getRoleName()
        if role in ("table cell", "filler", "scroll bar") or \
                not child.getState().contains(pyatspi.STATE_SHOWING):
            continue
        if role != "panel" or child.name:  # a row of buttons is no control
            found.append((role, child.name))
        if role not in ("table", "text"):
            found.extend(describe(child))
    return found


def expect(what, actual, expected):
    print(f"{what}: {actual}")
    if actual != expected:
        failures.append(f"{what}: expected {expected}, found {actual}")


def program():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "org.tarnwick.Tarnwick":
            return app
    return None


def window(role, name):
    app = program()
    for child in children(app) if app else []:
        if child.getRoleName() == role and child.name == name and \
                child.getState().contains(pyatspi.STATE_SHOWING):
            return child
    return None


def x_window(name):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                           capture_output=True, text=True, check=False).stdout.split()
    return found[0] if found else None


def keys(target, *names):
    """Keys typed into the X window `target`, once it has the focus."""
    subprocess.run(["xdotool", "windowfocus", "--sync", target, "key", "--delay", "50", *names],
                   check=False)


def main():
    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    tarnwick = subprocess.Popen([sys.argv[1]], env=environment)
    pyatspi.Registry.registerEventListener(
        lambda event: events.append((event.type, event.source.getRoleName(), event.source.name)),
        "window:activate")
    try:
        # A program that starts on a loaded machine (or under the
        # sanitizers) can take long to show itself on the bus.
        dialog = wait(lambda: window("dialog", "Tarnwick"), 90)
        main_window = wait(lambda: x_window("^Tarnwick$"), 90)
        if dialog is None or main_window is None:
            print("no dialog over AT-SPI or no window of it")
            return 1
        expect("dialog", describe(dialog), [
            ("push button", "List Available Network"),
            ("push button", "Cancel"),
            ("push button", "Check for Network "),
            ("table", "Available networks"),
            ("text", "Network details"),
            ("push button", "Stop"),
        ])
        table = next(c for c in children(dialog) if c.getRoleName() == "table")
        headers = [table.queryTable().getColumnDescription(i)
                   for i in range(table.queryTable().nColumns)]
        expect("columns", headers, ["Available Networks", "Internet Status", "Type"])
        # Listed, and into the table: a row is heard whole, each cell after
        # its column's name, and the rows' headers are named after them.
        focused = []
        pyatspi.Registry.registerEventListener(
            lambda event: focused.append(event.source) if event.detail1 else None,
            "object:state-changed:focused")
        keys(main_window, "Return")
        if not wait(lambda: table.queryTable().nRows > 0, 10):
            print("no rows over AT-SPI after List")
            return 1
        keys(main_window, "Tab", "Tab", "Tab", "Down")
        heard = wait(lambda: next((c.name for c in reversed(focused)
                                   if c.getRoleName() == "table cell"), None), 10)
        print(f"row heard: {heard}")
        parts = (heard or "").split(", ")
        expect("row heard with its columns' names",
               [part.split(": ")[0] for part in parts],
               ["Available Networks", "Internet Status", "Type"])
        expect("row heard with its cells",
               bool(parts[0].split(": ")[-1]) and parts[-1].split(": ")[-1].lstrip("-").isdigit(),
               True)
        rows = table.queryTable()
        expect("the heard row's header names it",
               parts[0].split(": ", 1)[-1] in [rows.getRowDescription(r) for r in range(rows.nRows)],
               True)
        keys(main_window, "shift+Tab", "shift+Tab", "shift+Tab")
        pane = next(c for c in children(dialog) if c.getRoleName() == "text")
        state = pane.getState()
        expect("the pane read-only, not editable",
               (state.contains(pyatspi.STATE_READ_ONLY), state.contains(pyatspi.STATE_EDITABLE)),
               (True, False))

        # Check for Network, then a change: the box is announced.
        keys(main_window, "Tab", "Tab", "Return")
        box = None
        for link in ("down", "up", "down"):
            time.sleep(0.5)
            subprocess.run(["ip", "link", "set", "wb", link], check=True)
            box = wait(lambda: window("alert", "Tarnwick"), 5)
            if box:
                break
        if box is None:
            print("no message box over AT-SPI")
            return 1
        expect("box", describe(box), [("label", "APC Receiver : Got an APC callback"),
                                      ("push button", "OK")])
        announced = wait(lambda: ("window:activate", "alert", "Tarnwick") in events, 10)
        expect("box announced", bool(announced), True)
        box_window = next((w for w in subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Tarnwick$"],
            capture_output=True, text=True, check=False).stdout.split() if w != main_window), None)
        if box_window:
            keys(box_window, "Escape")
        wait(lambda: not window("alert", "Tarnwick"), 10)

        keys(main_window, "F1")
        about = wait(lambda: window("dialog", "About Tarnwick"))
        if about is None:
            print("no About box over AT-SPI")
            return 1
        expect("About box", describe(about), [
            ("image", "Tarnwick"),
            ("label", "Tarnwick Version 1.0"),
            ("label", "Logical networks and their changes"),
            ("push button", "OK"),
        ])
        keys(wait(lambda: x_window("^About Tarnwick$")) or main_window, "Escape")
        wait(lambda: not window("dialog", "About Tarnwick"), 10)
        # Esc into the dialog, again should a loaded machine lose it.
        for _ in range(5):
            keys(main_window, "Escape")
            try:
                tarnwick.wait(5)
                break
            except subprocess.TimeoutExpired:
                pass
        expect("ended by Esc", tarnwick.poll(), 0)
    finally:
        if tarnwick.poll() is None:
            tarnwick.kill()
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


sys.exit(main())
