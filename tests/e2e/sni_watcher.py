#!/usr/bin/python3
"""A stand-in StatusNotifierWatcher, with a host behind it, on the session bus.

Usage: /usr/bin/python3 sni_watcher.py [--no-host] [--draw]

It owns org.kde.StatusNotifierWatcher, lists the items that register and reads
their properties as a tray host would. With --no-host it says that no host is
registered until told otherwise. With --draw it is a visible host too: a
small dark bar at the top right of the X screen shows the latest item's
pixmap, and a left click on it activates the item where it was clicked. It reads commands from standard input, one a
line, and writes what happens to standard output as JSON, one object a line:

  activate X Y       Activate(X, Y) on the latest item     -> {"replied": "Activate"}
  double X Y         two Activate(X, Y) 50 ms apart        -> {"replied": "Activate"} twice
  context X Y        ContextMenu(X, Y)                      -> {"replied": "ContextMenu"}
  host               a host registers                       -> {"host": true}
  raise              the bar goes above every other window  -> {"raised": true}

  {"ready": true}                                  the watcher's name is owned
  {"registered": NAME, "path": PATH, "properties": {...}}   an item registered
  {"unregistered": NAME}                           an item left the bus
  {"drawn": true}                                  the bar is on the screen (--draw)

Pixmaps appear as [width, height, base64 of the ARGB32 bytes]. Debian's python3
carries the GObject bindings (python3-gi); run it with /usr/bin/python3.
"""
import base64
import json
import os
import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
XML = """<node><interface name='org.kde.StatusNotifierWatcher'>
<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>
<method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>
<property name='RegisteredStatusNotifierItems' type='as' access='read'/>
<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>
<property name='ProtocolVersion' type='i' access='read'/>
<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>
<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>
<signal name='StatusNotifierHostRegistered'/>
<signal name='StatusNotifierHostUnregistered'/>
</interface></node>"""


class Bar:
    """A visible host: the item's picture on a dark bar, as most panels are."""

    SIZE = 24

    def __init__(self, watcher):
        import gi

        gi.require_version("Gdk", "3.0")
        gi.require_version("Gtk", "3.0")
        from gi.repository import Gdk, GdkPixbuf, Gtk

        Gdk.set_allowed_backends("x11")
        Gtk.init([])
        self.GdkPixbuf = GdkPixbuf
        self.window = Gtk.Window(type=Gtk.WindowType.POPUP)
        style = Gtk.CssProvider()
        style.load_from_data(b"window { background: #2b2b2b; }")
        Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), style, Gtk.STYLE_PROVIDER_PRIORITY_USER)
        self.image = Gtk.Image()
        box = Gtk.EventBox()
        box.add(self.image)
        box.connect("button-press-event", self.pressed)
        self.window.add(box)
        self.window.set_default_size(40, 28)
        self.window.connect("map-event", lambda *_: say(drawn=True))
        self.window.move(Gdk.Display.get_default().get_monitor(0).get_geometry().width - 40, 0)
        self.watcher = watcher

    def show(self, pixmaps):
        width, height, data = max(pixmaps, key=lambda p: p[0])
        argb = base64.b64decode(data)
        rgba = bytearray(len(argb))
        rgba[0::4], rgba[1::4], rgba[2::4], rgba[3::4] = argb[1::4], argb[2::4], argb[3::4], argb[0::4]
        picture = self.GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(bytes(rgba)), self.GdkPixbuf.Colorspace.RGB,
                                                       True, 8, width, height, width * 4)
        self.image.set_from_pixbuf(picture.scale_simple(self.SIZE, self.SIZE, self.GdkPixbuf.InterpType.BILINEAR))
        self.window.show_all()

    def hide(self):
        self.window.hide()

    def raise_(self):
        # The bar is override-redirect, so no window manager keeps it on top:
        # a dock the manager restacks later can cover it.
        if self.window.get_window():
            self.window.get_window().raise_()

    def pressed(self, widget, event):
        if event.button == 1:
            self.watcher.command(f"activate {int(event.x_root)} {int(event.y_root)}")
        return True


def say(**fields):
    print(json.dumps(fields), flush=True)


def plain(value):
    """A property's value as JSON-ready data, pixmaps as base64."""
    if isinstance(value, list) and value and isinstance(value[0], tuple) and len(value[0]) == 3:
        return [[w, h, base64.b64encode(bytes(data)).decode()] for w, h, data in value]
    if isinstance(value, tuple):
        return [plain(v) for v in value]
    return value


class Watcher:
    def __init__(self, hosted, draw):
        self.hosted = hosted
        self.items = []  # (bus name, object path)
        self.bar = Bar(self) if draw else None
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
        self.bus.register_object("/StatusNotifierWatcher", info, self.method, self.property, None)
        Gio.bus_own_name_on_connection(
            self.bus, WATCHER, Gio.BusNameOwnerFlags.NONE, lambda *_: say(ready=True), lambda *_: say(lost=True)
        )

    def method(self, bus, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            name, item_path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            invocation.return_value(None)
            self.items.append((name, item_path))
            self.bus.emit_signal(None, "/StatusNotifierWatcher", WATCHER, "StatusNotifierItemRegistered",
                                 GLib.Variant("(s)", (name + item_path,)))
            Gio.bus_watch_name_on_connection(self.bus, name, Gio.BusNameWatcherFlags.NONE, None,
                                             lambda _b, gone: self.vanished(gone))
            self.bus.call(name, item_path, "org.freedesktop.DBus.Properties", "GetAll", GLib.Variant("(s)", (ITEM,)),
                          None, Gio.DBusCallFlags.NONE, 5000, None, self.read, (name, item_path))
        else:
            invocation.return_value(None)

    def read(self, bus, result, where):
        try:
            values = bus.call_finish(result).unpack()[0]
        except GLib.Error as error:
            say(error=error.message)
            return
        properties = {k: plain(v) for k, v in values.items()}
        if self.bar:
            self.bar.show(properties["IconPixmap"])
        say(registered=where[0], path=where[1], properties=properties)

    def vanished(self, name):
        if any(n == name for n, _ in self.items):
            self.items = [(n, p) for n, p in self.items if n != name]
            if self.bar and not self.items:
                self.bar.hide()
            say(unregistered=name)

    def property(self, bus, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [n + p for n, p in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", self.hosted)
        return GLib.Variant("i", 0)

    def command(self, line):
        words = line.split()
        if not words:
            return
        if words[0] == "host":
            self.hosted = True
            self.bus.emit_signal(None, "/StatusNotifierWatcher", WATCHER, "StatusNotifierHostRegistered", None)
            say(host=True)
            return
        if words[0] == "raise" and self.bar:
            self.bar.raise_()
            say(raised=True)
            return
        methods = {"activate": "Activate", "double": "Activate", "context": "ContextMenu"}
        if words[0] not in methods or not self.items:
            say(error="cannot " + line)
            return
        name, path = self.items[-1]
        args = GLib.Variant("(ii)", (int(words[1]), int(words[2])))
        method = methods[words[0]]
        for delay in ([0, 50] if words[0] == "double" else [0]):
            GLib.timeout_add(delay, self.call, name, path, method, args)

    def call(self, name, path, method, args):
        def done(bus, result):
            try:
                bus.call_finish(result)
                say(replied=method)
            except GLib.Error as error:
                say(error=error.message)

        self.bus.call(name, path, ITEM, method, args, None, Gio.DBusCallFlags.NONE, 5000, None, done)
        return False


def main():
    watcher = Watcher(hosted="--no-host" not in sys.argv[1:], draw="--draw" in sys.argv[1:])
    loop = GLib.MainLoop()

    pending = [b""]

    def on_input(channel, condition):
        chunk = os.read(sys.stdin.fileno(), 4096)
        if not chunk:
            loop.quit()
            return False
        *lines, pending[0] = (pending[0] + chunk).split(b"\n")
        for line in lines:
            watcher.command(line.decode())
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
    loop.run()


if __name__ == "__main__":
    main()
