#!/usr/bin/python3
"""What the desktop window meets on a user's desktop, played for its end-to-end tests (e2e/desktop.mjs).

  desktop_peers.py drag X Y PATH...   a window "Drag source" at X,Y whose box drags the files away
                                       as a file manager does; prints "ready", "begun", what the
                                       window under the pointer answers and how the drag ended
                                       (see drag_source)
  desktop_peers.py notifications       the notification server of the session bus; prints each
                                       notification it is asked to show as a line of JSON
  desktop_peers.py clipboard           prints the clipboard's text as JSON once it holds some

Runs with Debian's python3 and its GTK bindings (python3-gi, gir1.2-gtk-3.0).
"""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


def drag_source(x, y, paths):
    """Prints, as they happen: "ready" once shown; "begun" when a drag starts; "status ACTION"
    each time the window under the pointer answers with another action ("copy", or "none" when it
    refuses the drag), the source's only sign that a drop there would be taken: GTK cancels a
    release before any window said "copy"; "data asked" each time a window asks for the files;
    and last "ended: taken" once the window has finished the drop and says it took the files, or
    "ended: not taken (REASON)": "refused" when the window finished the drop without taking them,
    else GTK's reason (no-target, user-cancelled, timeout-expired, grab-broken, error)."""
    window = Gtk.Window(title="Drag source")
    window.move(x, y)
    window.set_default_size(160, 100)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="files"))
    window.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    box.drag_source_add_uri_targets()
    uris = [Gio.File.new_for_path(p).get_uri() for p in paths]
    failed = []

    def on_data_get(_box, _context, data, _info, _time):
        say("data asked")
        data.set_uris(uris)

    def on_begin(_box, context):
        context.connect("action-changed", lambda _context, action: say(f"status {' '.join(action.value_nicks) or 'none'}"))
        say("begun")

    def on_failed(_box, _context, result):
        failed.append(result.value_nick)
        return False

    def on_end(_box, context):
        # a drop the window finished but refused is no failure to GTK: the window's answer says so
        taken = not failed and Gdk.drag_drop_succeeded(context)
        say("ended: taken" if taken else f"ended: not taken ({failed[0] if failed else 'refused'})")

    box.connect("drag-data-get", on_data_get)
    box.connect("drag-begin", on_begin)
    box.connect("drag-failed", on_failed)
    box.connect("drag-end", on_end)
    window.connect("map-event", lambda *_: say("ready"))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


NOTIFICATIONS_XML = """
<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
    <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
    <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/><arg direction="out" type="u"/>
  </method>
  <method name="GetCapabilities"><arg direction="out" type="as"/></method>
  <method name="GetServerInformation">
    <arg direction="out" type="s"/><arg direction="out" type="s"/><arg direction="out" type="s"/><arg direction="out" type="s"/>
  </method>
  <method name="CloseNotification"><arg direction="in" type="u"/></method>
</interface></node>
"""


def notification_server():
    interface = Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML).interfaces[0]
    shown = [0]

    def on_call(_bus, _sender, _path, _interface, method, params, invocation):
        if method == "Notify":
            app, _replaces, _icon, title, body, _actions, _hints, _timeout = params.unpack()
            shown[0] += 1
            say(json.dumps({"app": app, "title": title, "body": body}))
            invocation.return_value(GLib.Variant("(u)", (shown[0],)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("test", "lexora", "1", "1.2")))
        else:
            invocation.return_value(None)

    def on_bus(bus, _name):
        bus.register_object("/org/freedesktop/Notifications", interface, on_call, None, None)

    loop = GLib.MainLoop()
    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                     on_bus, lambda *_: say("ready"), lambda *_: loop.quit())
    loop.run()


def clipboard_text():
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    say(json.dumps(clipboard.wait_for_text()))


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "drag":
        drag_source(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:])
    elif mode == "notifications":
        notification_server()
    elif mode == "clipboard":
        clipboard_text()
    else:
        sys.exit(f"unknown mode {mode}")
