#!/usr/bin/python3
"""A notification server on the session bus for the desktop tests.

Writes every Notify call as one JSON line to the file named by the first argument and, when the
notification offers the button named by FAKE_NOTIFY_PRESS, presses it as a person would.
"""
import json
import os
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""

log_path = sys.argv[1]
press = os.environ.get("FAKE_NOTIFY_PRESS", "")
counter = [0]


def emit(connection, name, params):
    connection.emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", name, params)
    return GLib.SOURCE_REMOVE


def on_call(connection, sender, path, interface, method, params, invocation):
    if method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body", "icon-static"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("fake", "velunor tests", "1", "1.2")))
    elif method == "Notify":
        app, _replaces, icon, summary, body, actions, hints, _timeout = params.unpack()
        counter[0] += 1
        note_id = counter[0]
        with open(log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps({"id": note_id, "app": app, "icon": icon, "summary": summary, "body": body,
                                  "actions": actions, "desktop-entry": hints.get("desktop-entry", "")},
                                 ensure_ascii=False) + "\n")
        invocation.return_value(GLib.Variant("(u)", (note_id,)))
        if press and press in actions[0::2]:
            GLib.timeout_add(100, emit, connection, "ActionInvoked", GLib.Variant("(us)", (note_id, press)))
    elif method == "CloseNotification":
        (note_id,) = params.unpack()
        invocation.return_value(None)
        GLib.idle_add(emit, connection, "NotificationClosed", GLib.Variant("(uu)", (note_id, 3)))


def on_bus(connection, _name):
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    connection.register_object("/org/freedesktop/Notifications", info, on_call, None, None)


def on_name(_connection, _name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                 lambda *_: sys.exit("the name is taken"))
GLib.MainLoop().run()
