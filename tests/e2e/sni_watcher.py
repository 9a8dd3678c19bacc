#!/usr/bin/python3
"""A stand-in StatusNotifierWatcher, with a host behind it, on the session bus.

Usage: /usr/bin/python3 sni_watcher.py [--as HOST] [--no-host] [--refuse] [--draw [--light]]

It owns org.kde.StatusNotifierWatcher, lists the items that register and reads
their properties, and the layout of their menu, as a tray host would. With
--as it stands in for a real desktop's host: its process takes that host's
command name (gnome-shell, which also owns org.gnome.Shell; kded5 for KDE
Plasma; xfce4-panel; lxqt-panel; waybar), it answers a right click as that
host does, and with --draw draws the item as that host does. With
--no-host it says that no host is registered until told otherwise. With
--refuse it drops every item a moment after listing it, as a host that
refuses an item does. With --draw it is a visible host too: a small bar at
the top right of the X screen, dark (#353535) or with --light light
(#EDECEB), shows the latest item, and a left click on it activates the item
where it was clicked. Like the GTK-based bars it draws an item's symbolic
icon (IconName, looked up with IconThemePath too) in its text colour, and the
pixmap when the item names no icon it finds. As KDE Plasma (--as kded5) its
bar is Breeze's (#CFD2D4, or Breeze Dark's #2A2E32 without --light), and it
recolours a named SVG only through Plasma's stylesheet, drawing it as written
otherwise; as waybar it draws a named icon as GTK loads it without colours
(a symbolic one in GTK's default grey), on waybar's tray blue (#2980B9). It
reads commands from standard input, one a line, and writes what happens to
standard output as JSON, one object a line:

  activate X Y       Activate(X, Y) on the latest item     -> {"replied": "Activate"}
  double X Y         two Activate(X, Y) 50 ms apart        -> {"replied": "Activate"} twice
  context X Y        a right click: where the item has a menu, the host opens
                     it (GNOME Shell only one with entries) -> {"right click": "menu" or "nothing"}
                     else ContextMenu(X, Y)                 -> {"replied": "ContextMenu"},
                                                               {"right click": "ContextMenu"}
  host               a host registers                       -> {"host": true}
  raise              the bar goes above every other window  -> {"raised": true}

  {"ready": true}                                  the watcher's name is owned
  {"registered": NAME, "path": PATH, "properties": {...}, "menu": LAYOUT}
                                                   an item registered; LAYOUT is its
                                                   menu's GetLayout (null without one)
  {"unregistered": NAME}                           an item left the bus
  {"dropped": NAME}                                the watcher dropped an item (--refuse)
  {"drawn": "symbolic" or "pixmap"}                the bar is on the screen (--draw)

Pixmaps appear as [width, height, base64 of the ARGB32 bytes]. Debian's python3
carries the GObject bindings (python3-gi); run it with /usr/bin/python3.
"""
import base64
import json
import os
import re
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
    """A visible host: the item's icon on a bar, as most panels are."""

    SIZE = 24
    COLOURS = {"dark": ("#353535", "#eeeeec"), "light": ("#edeceb", "#2e3436")}
    # Breeze's panel and text, light and dark; waybar's tray.
    HOST_COLOURS = {"kded5": {"dark": ("#2a2e32", "#fcfcfc"), "light": ("#cfd2d4", "#232629")},
                    "waybar": {"dark": ("#2980b9", "#ffffff"), "light": ("#2980b9", "#ffffff")}}

    def __init__(self, watcher, shade, host):
        import gi

        gi.require_version("Gdk", "3.0")
        gi.require_version("Gtk", "3.0")
        from gi.repository import Gdk, GdkPixbuf, Gtk

        Gdk.set_allowed_backends("x11")
        Gtk.init([])
        self.Gdk, self.Gtk, self.GdkPixbuf = Gdk, Gtk, GdkPixbuf
        self.host = host
        self.background, self.text = self.HOST_COLOURS.get(host, self.COLOURS)[shade]
        self.window = Gtk.Window(type=Gtk.WindowType.POPUP)
        style = Gtk.CssProvider()
        style.load_from_data(f"window {{ background: {self.background}; }}".encode())
        Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), style, Gtk.STYLE_PROVIDER_PRIORITY_USER)
        self.image = Gtk.Image()
        box = Gtk.EventBox()
        box.add(self.image)
        box.connect("button-press-event", self.pressed)
        self.window.add(box)
        self.window.set_default_size(40, 28)
        self.drawn_as = None
        self.window.connect("map-event", lambda *_: say(drawn=self.drawn_as))
        self.window.move(Gdk.Display.get_default().get_monitor(0).get_geometry().width - 40, 0)
        self.watcher = watcher

    def symbolic(self, name, theme_path):
        """The named icon as this host draws it: recoloured in the bar's text
        colour as GTK draws symbolic icons; through Plasma's stylesheet; or
        as GTK loads it without colours."""
        if not name:
            return None
        theme = self.Gtk.IconTheme()
        for folder in self.Gtk.IconTheme.get_default().get_search_path():
            theme.append_search_path(folder)
        if theme_path:
            theme.append_search_path(theme_path)
        info = theme.lookup_icon(name, self.SIZE, self.Gtk.IconLookupFlags.FORCE_SIZE)
        if info is None:
            return None
        if self.host == "waybar":
            return info.load_icon()
        if self.host == "kded5":
            with open(info.get_filename(), encoding="utf-8") as f:
                svg = f.read()
            sheet = re.compile(r'(<style[^>]*id="current-color-scheme"[^>]*>).*?(</style>)', re.S)
            svg = sheet.sub(rf"\g<1>.ColorScheme-Text {{ color: {self.text}; }}\g<2>", svg)
            loader = self.GdkPixbuf.PixbufLoader()
            loader.set_size(self.SIZE, self.SIZE)
            loader.write(svg.encode())
            loader.close()
            return loader.get_pixbuf()
        colour = self.Gdk.RGBA()
        colour.parse(self.text)
        picture, _ = info.load_symbolic(colour, None, None, None)
        return picture

    def show(self, properties):
        picture = self.symbolic(properties.get("IconName"), properties.get("IconThemePath"))
        self.drawn_as = "symbolic" if picture else "pixmap"
        if picture is None:
            width, height, data = max(properties["IconPixmap"], key=lambda p: p[0])
            argb = base64.b64decode(data)
            rgba = bytearray(len(argb))
            rgba[0::4], rgba[1::4], rgba[2::4], rgba[3::4] = argb[1::4], argb[2::4], argb[3::4], argb[0::4]
            picture = self.GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(bytes(rgba)),
                                                           self.GdkPixbuf.Colorspace.RGB, True, 8, width, height,
                                                           width * 4)
            picture = picture.scale_simple(self.SIZE, self.SIZE, self.GdkPixbuf.InterpType.BILINEAR)
        self.image.set_from_pixbuf(picture)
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
    def __init__(self, hosted, refuse, bar, host):
        self.hosted = hosted
        self.refuse = refuse
        self.host = host
        self.items = []  # (bus name, object path)
        self.menus = {}  # (bus name, object path) -> the menu's layout, where the item has one
        self.bar = Bar(self, bar, host) if bar else None
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        if host == "gnome-shell":
            Gio.bus_own_name_on_connection(self.bus, "org.gnome.Shell", Gio.BusNameOwnerFlags.NONE, None, None)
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
            self.emit_list()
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
        menu = properties.get("Menu")
        if menu and menu != "/NO_DBUSMENU":
            bus.call(where[0], menu, "com.canonical.dbusmenu", "GetLayout", GLib.Variant("(iias)", (0, -1, [])), None,
                     Gio.DBusCallFlags.NONE, 5000, None, self.read_menu, (where, properties))
        else:
            self.listed(where, properties, None)

    def read_menu(self, bus, result, found):
        try:
            revision, layout = bus.call_finish(result).unpack()
        except GLib.Error as error:
            say(error=error.message)
            return
        self.listed(*found, layout)

    def listed(self, where, properties, menu):
        if menu is not None:
            self.menus[where] = plain(menu)
        if self.bar:
            self.bar.show(properties)
        say(registered=where[0], path=where[1], properties=properties, menu=plain(menu))
        if self.refuse:
            GLib.timeout_add(300, self.drop, where)

    def drop(self, where):
        if where in self.items:
            self.items.remove(where)
            self.emit_list()
            self.bus.emit_signal(None, "/StatusNotifierWatcher", WATCHER, "StatusNotifierItemUnregistered",
                                 GLib.Variant("(s)", (where[0] + where[1],)))
            if self.bar and not self.items:
                self.bar.hide()
            say(dropped=where[0])
        return False

    def emit_list(self):
        changed = {"RegisteredStatusNotifierItems": GLib.Variant("as", [n + p for n, p in self.items])}
        self.bus.emit_signal(None, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "PropertiesChanged",
                             GLib.Variant("(sa{sv}as)", (WATCHER, changed, [])))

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
        # GNOME Shell opens no menu without entries; the other hosts open
        # whatever menu an item has, on a right click.
        menu = self.menus.get((name, path))
        if words[0] == "context" and menu is not None:
            say(**{"right click": "menu" if self.host != "gnome-shell" or menu[2] else "nothing"})
            return
        args = GLib.Variant("(ii)", (int(words[1]), int(words[2])))
        method = methods[words[0]]
        for delay in ([0, 50] if words[0] == "double" else [0]):
            GLib.timeout_add(delay, self.call, name, path, method, args)

    def call(self, name, path, method, args):
        def done(bus, result):
            try:
                bus.call_finish(result)
                say(replied=method)
                if method == "ContextMenu":
                    say(**{"right click": method})
            except GLib.Error as error:
                say(error=error.message)

        self.bus.call(name, path, ITEM, method, args, None, Gio.DBusCallFlags.NONE, 5000, None, done)
        return False


def main():
    options = sys.argv[1:]
    bar = ("light" if "--light" in options else "dark") if "--draw" in options else None
    host = options[options.index("--as") + 1] if "--as" in options else None
    if host:
        with open("/proc/self/comm", "w") as f:
            f.write(host)
    watcher = Watcher(hosted="--no-host" not in options, refuse="--refuse" in options, bar=bar, host=host)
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
