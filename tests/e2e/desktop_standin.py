#!/usr/bin/python3
"""Stand-ins for what a desktop tells of its user: screen savers, logind's
session, a notification service and Xfce's settings daemon on the buses, and
windows that a window manager makes full screen.

Usage: /usr/bin/python3 desktop_standin.py

It reads commands from standard input, one a line, and answers each on
standard output as one JSON object a line, once done:

  own SERVICE            takes the service's name (and serves it)  -> {"owned": SERVICE}
  release SERVICE        gives the name up                         -> {"released": SERVICE}
  set SERVICE on|off     the service's flag, with its signal       -> {"set": SERVICE, "on": BOOL}
  lock | unlock          logind's Lock or Unlock signal            -> {"signalled": "Lock" or "Unlock"}
  window NAME [cover]    a window titled NAME, shown; with cover,
                         undecorated and as large as the screen    -> {"window": NAME, "id": XID}
  full NAME | unfull NAME  the window asks to be full screen or not  -> {"full": NAME, "on": BOOL}

SERVICE is one of saver (org.freedesktop.ScreenSaver), gnome-saver
(org.gnome.ScreenSaver), xfce-saver (org.xfce.ScreenSaver), notifications (org.freedesktop.Notifications, its
"Inhibited"), xfconf (org.xfce.Xfconf, "/do-not-disturb" of "xfce4-notifyd")
and login (org.freedesktop.login1 on the system bus, a session whose
"LockedHint" is the flag). Its flag may be set before it is owned. Debian's
python3 carries the GObject bindings (python3-gi); run it with /usr/bin/python3.
"""
import json
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkX11, Gio, GLib, Gtk  # noqa: E402

SESSION_PATH = "/org/freedesktop/login1/session/standin"
PROPERTIES = "org.freedesktop.DBus.Properties"


class Service:
    def __init__(self, name, path, bus_type, xml):
        self.name, self.path, self.bus_type = name, path, bus_type
        self.info = Gio.DBusNodeInfo.new_for_xml(xml)
        self.flag = False
        self.bus = None
        self.registrations = []
        self.owner = 0

    def own(self, done):
        self.bus = Gio.bus_get_sync(self.bus_type, None)
        for interface in self.info.interfaces:
            self.registrations.append(
                self.bus.register_object(self.path, interface, self.called, self.get_property, None)
            )
        self.owner = Gio.bus_own_name_on_connection(
            self.bus, self.name, Gio.BusNameOwnerFlags.NONE, lambda *_: done(), None
        )

    def release(self):
        Gio.bus_unown_name(self.owner)
        for registration in self.registrations:
            self.bus.unregister_object(registration)
        self.registrations, self.owner = [], 0
        self.bus.flush_sync(None)

    def emit(self, interface, member, parameters, path=None):
        if self.bus and self.owner:
            self.bus.emit_signal(None, path or self.path, interface, member, parameters)
            self.bus.flush_sync(None)

    def properties_changed(self, interface, name, path=None):
        self.emit(PROPERTIES, "PropertiesChanged",
                  GLib.Variant("(sa{sv}as)", (interface, {name: GLib.Variant("b", self.flag)}, [])), path)

    def get_property(self, *_):
        return None

    def called(self, *_):
        raise NotImplementedError


class ScreenSaver(Service):
    def __init__(self, name, path):
        super().__init__(name, path, Gio.BusType.SESSION, f"""<node><interface name='{name}'>
<method name='GetActive'><arg type='b' direction='out'/></method>
<signal name='ActiveChanged'><arg type='b'/></signal></interface></node>""")

    def called(self, connection, sender, path, interface, method, parameters, invocation):
        invocation.return_value(GLib.Variant("(b)", (self.flag,)))

    def changed(self):
        self.emit(self.name, "ActiveChanged", GLib.Variant("(b)", (self.flag,)))


class Notifications(Service):
    NAME = "org.freedesktop.Notifications"

    def __init__(self):
        super().__init__(self.NAME, "/org/freedesktop/Notifications", Gio.BusType.SESSION,
                         f"""<node><interface name='{self.NAME}'>
<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>
<arg type='s' direction='out'/><arg type='s' direction='out'/></method>
<property name='Inhibited' type='b' access='read'/></interface></node>""")

    def called(self, connection, sender, path, interface, method, parameters, invocation):
        invocation.return_value(GLib.Variant("(ssss)", ("standin", "stillwend", "1", "1.2")))

    def get_property(self, connection, sender, path, interface, name):
        return GLib.Variant("b", self.flag)

    def changed(self):
        self.properties_changed(self.NAME, "Inhibited")


class Xfconf(Service):
    NAME = "org.xfce.Xfconf"

    def __init__(self):
        super().__init__(self.NAME, "/org/xfce/Xfconf", Gio.BusType.SESSION, f"""<node><interface name='{self.NAME}'>
<method name='GetProperty'><arg type='s' direction='in'/><arg type='s' direction='in'/>
<arg type='v' direction='out'/></method>
<signal name='PropertyChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>
<signal name='PropertyRemoved'><arg type='s'/><arg type='s'/></signal></interface></node>""")

    def called(self, connection, sender, path, interface, method, parameters, invocation):
        if tuple(parameters.unpack()) == ("xfce4-notifyd", "/do-not-disturb"):
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("b", self.flag),)))
        else:
            invocation.return_dbus_error("org.xfce.Xfconf.Error.PropertyNotFound", "no such property")

    def changed(self):
        # Another channel's change comes first, as on a desktop in use.
        self.emit(self.NAME, "PropertyChanged",
                  GLib.Variant("(ssv)", ("xfwm4", "/general/theme", GLib.Variant("s", "Default"))))
        self.emit(self.NAME, "PropertyChanged",
                  GLib.Variant("(ssv)", ("xfce4-notifyd", "/do-not-disturb", GLib.Variant("b", self.flag))))


class Login(Service):
    SESSION = "org.freedesktop.login1.Session"

    def __init__(self):
        super().__init__("org.freedesktop.login1", "/org/freedesktop/login1", Gio.BusType.SYSTEM,
                         """<node><interface name='org.freedesktop.login1.Manager'>
<method name='GetSession'><arg type='s' direction='in'/><arg type='o' direction='out'/></method>
<method name='GetSessionByPID'><arg type='u' direction='in'/><arg type='o' direction='out'/></method>
</interface></node>""")
        self.session_info = Gio.DBusNodeInfo.new_for_xml(f"""<node><interface name='{self.SESSION}'>
<property name='LockedHint' type='b' access='read'/>
<signal name='Lock'/><signal name='Unlock'/></interface></node>""")

    def own(self, done):
        super().own(done)
        self.registrations.append(self.bus.register_object(
            SESSION_PATH, self.session_info.interfaces[0], None,
            lambda *_: GLib.Variant("b", self.flag), None))

    def called(self, connection, sender, path, interface, method, parameters, invocation):
        invocation.return_value(GLib.Variant("(o)", (SESSION_PATH,)))

    def changed(self):
        self.properties_changed(self.SESSION, "LockedHint", SESSION_PATH)

    def signal(self, member):
        self.emit(self.SESSION, member, None, SESSION_PATH)


SERVICES = {
    "saver": ScreenSaver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"),
    "gnome-saver": ScreenSaver("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"),
    "xfce-saver": ScreenSaver("org.xfce.ScreenSaver", "/org/xfce/ScreenSaver"),
    "notifications": Notifications(),
    "xfconf": Xfconf(),
    "login": Login(),
}
WINDOWS = {}


def say(**what):
    print(json.dumps(what), flush=True)


def show_window(name, cover):
    window = Gtk.Window(title=name)
    if cover:
        area = Gdk.Display.get_default().get_monitor(0).get_geometry()
        window.set_decorated(False)
        window.move(area.x, area.y)
        window.set_default_size(area.width, area.height)
    else:
        window.set_default_size(400, 300)

    def mapped(*_):
        say(window=name, id=window.get_window().get_xid())

    window.connect("map-event", mapped)
    window.show_all()
    WINDOWS[name] = window


def command(line):
    words = line.split()
    if not words:
        return
    verb, args = words[0], words[1:]
    if verb == "own":
        SERVICES[args[0]].own(lambda: say(owned=args[0]))
    elif verb == "release":
        SERVICES[args[0]].release()
        say(released=args[0])
    elif verb == "set":
        service = SERVICES[args[0]]
        service.flag = args[1] == "on"
        service.changed()
        say(set=args[0], on=service.flag)
    elif verb in ("lock", "unlock"):
        member = verb.capitalize()
        SERVICES["login"].signal(member)
        say(signalled=member)
    elif verb == "window":
        show_window(args[0], "cover" in args[1:])
    elif verb in ("full", "unfull"):
        window = WINDOWS[args[0]]
        window.fullscreen() if verb == "full" else window.unfullscreen()
        Gdk.Display.get_default().flush()
        say(full=args[0], on=verb == "full")


def read(source, condition):
    line = sys.stdin.readline()
    if not line:
        Gtk.main_quit()
        return False
    command(line)
    return True


def main():
    Gdk.set_allowed_backends("x11")
    Gtk.init([])
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, read)
    say(ready=True)
    Gtk.main()


if __name__ == "__main__":
    main()
