#!/usr/bin/python3
"""A screen reader's view of the installer: a real AT-SPI client (pyatspi, what Orca reads through).

The end-to-end accessibility test runs it once per question, on the test's D-Bus session and X display:

  atspi_client.py ready                       start the accessibility bus and its registry, and say
                                              that a screen reader runs (org.a11y.Status IsEnabled)
  atspi_client.py tree                        the program's showing objects, one JSON object a line
  atspi_client.py focused                     the object with the keyboard focus (JSON)
  atspi_client.py keys WINDOW KEY...          give WINDOW the input focus, press each key (xdotool) and
                                              print the focused object after each one (JSON lines)
  atspi_client.py watch WINDOW SECONDS KEY... press the keys and print, for SECONDS, the events that a
                                              screen reader speaks from (JSON lines)
  atspi_client.py action ROLE NAME ACTION     run ACTION ("Press") of the showing ROLE named NAME
  atspi_client.py wait ROLE TEXT SECONDS      wait until a showing ROLE whose name or text holds TEXT
                                              appears; print it (JSON) or exit 1

Roles are AT-SPI role names ("check box", "link", "alert"). Exit code 2 on a usage error.
"""
import json
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

PROGRAM = os.environ.get("TESSALY_ATSPI_PROGRAM", "tessaly-mini-installer")


def program_roots():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == PROGRAM:
            yield app


def has_state(obj, state):
    try:
        return obj.getState().contains(state)
    except Exception:
        return False


def describe(obj):
    item = {"role": obj.getRoleName(), "name": obj.name or "", "description": obj.description or ""}
    parent = obj.parent
    if parent is not None:
        item["parent"] = {"role": parent.getRoleName(), "name": parent.name or ""}
    try:
        states = obj.getState().getStates()
        item["states"] = sorted(pyatspi.stateToString(s) for s in states)
    except Exception:
        item["states"] = []
    try:
        action = obj.queryAction()
        item["actions"] = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        item["actions"] = []
    try:
        value = obj.queryValue()
        item["value"] = value.currentValue
        item["maximum"] = value.maximumValue
    except NotImplementedError:
        pass
    try:
        text = obj.queryText()
        item["text"] = text.getText(0, text.characterCount)
    except NotImplementedError:
        pass
    return item


def walk(obj, showing_only=True):
    if obj is None:
        return
    if showing_only and obj.getRole() != pyatspi.ROLE_APPLICATION and not has_state(obj, pyatspi.STATE_SHOWING):
        return
    yield obj
    for i in range(obj.childCount):
        yield from walk(obj.getChildAtIndex(i), showing_only)


def all_objects():
    for root in program_roots():
        yield from walk(root)


def focused():
    # The deepest focused object: a link inside its label rather than the label.
    result = None
    for obj in all_objects():
        if has_state(obj, pyatspi.STATE_FOCUSED):
            result = obj
    return result


def print_json(item):
    print(json.dumps(item, ensure_ascii=False), flush=True)


def focused_item():
    obj = focused()
    return describe(obj) if obj is not None else {"role": "", "name": ""}


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True, timeout=20)


def find(role, text):
    for obj in all_objects():
        if obj.getRoleName() != role:
            continue
        item = describe(obj)
        if text in item["name"] or text in item.get("text", "") or text in item["description"]:
            return obj, item
    return None, None


def command_keys(window, keys):
    xdotool("windowfocus", "--sync", window)
    time.sleep(0.3)
    for key in keys:
        xdotool("key", key)
        # The focus event travels to the registry; the state is read when it settled.
        time.sleep(0.4)
        print_json(focused_item())


def command_watch(window, seconds, keys):
    events = []

    def on_event(event):
        source = event.source
        try:
            item = describe(source)
        except Exception:
            return
        item["event"] = event.type
        item["detail1"] = event.detail1
        events.append(item)

    kinds = ["object:state-changed:showing", "object:state-changed:focused", "object:property-change:accessible-name",
             "object:property-change:accessible-value", "window:create", "object:announcement", "focus:"]
    for kind in kinds:
        pyatspi.Registry.registerEventListener(on_event, kind)
    loop = GLib.MainLoop()

    def press():
        xdotool("windowfocus", "--sync", window)
        for key in keys:
            xdotool("key", key)
        return False

    GLib.timeout_add(300, press)
    GLib.timeout_add(int(float(seconds) * 1000), loop.quit)
    loop.run()
    for kind in kinds:
        pyatspi.Registry.deregisterEventListener(on_event, kind)
    for item in events:
        print_json(item)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    command, arguments = argv[1], argv[2:]
    if command == "ready":
        pyatspi.Registry.getDesktop(0)
        # What Orca does when it starts: programs that start from now on expose their widgets.
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                      GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))),
                      None, Gio.DBusCallFlags.NONE, 10000, None)
        print("ready", flush=True)
    elif command == "tree":
        for obj in all_objects():
            print_json(describe(obj))
    elif command == "focused":
        print_json(focused_item())
    elif command == "keys" and len(arguments) >= 1:
        command_keys(arguments[0], arguments[1:])
    elif command == "watch" and len(arguments) >= 2:
        command_watch(arguments[0], arguments[1], arguments[2:])
    elif command == "action" and len(arguments) == 3:
        obj, _ = find(arguments[0], arguments[1])
        if obj is None:
            print("no %s %r" % (arguments[0], arguments[1]), file=sys.stderr)
            return 1
        action = obj.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if arguments[2] not in names:
            print("no action %r in %r" % (arguments[2], names), file=sys.stderr)
            return 1
        action.doAction(names.index(arguments[2]))
        print("done", flush=True)
    elif command == "wait" and len(arguments) == 3:
        deadline = time.monotonic() + float(arguments[2])
        while True:
            _, item = find(arguments[0], arguments[1])
            if item is not None:
                print_json(item)
                return 0
            if time.monotonic() > deadline:
                return 1
            time.sleep(0.2)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
