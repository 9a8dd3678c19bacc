#pragma once
// The tray host behind a StatusNotifierWatcher, told apart on the bus before
// an item registers with it, and what an item offers each kind of host.
// Hosts differ where the protocol leaves them room: GNOME Shell's
// AppIndicator extension takes an item only together with a menu, which
// other hosts (waybar among them) pop up on a right click, empty as it is;
// and some bars draw a named icon as written rather than in their text
// colour.
#include <gio/gio.h>

#include <functional>
#include <string>
#include <string_view>

namespace stillwend::shell::gtk {

enum class TrayHost {
  gnomeShell,    // GNOME Shell's AppIndicator extension
  recolouring,   // draws a symbolic icon in the bar's colours (Plasma, Xfce, ...)
  drawsAsGiven,  // draws a named icon as written (waybar, swaybar)
};

struct ItemOffer {
  bool menu;          // the Menu property and the empty menu behind it
  bool symbolicName;  // IconName and IconThemePath; without them hosts draw the pixmap
  bool operator==(const ItemOffer&) const = default;
};

ItemOffer OfferFor(TrayHost host);

// The host by the command name of the process owning the watcher, and
// whether that connection also owns GNOME Shell's name.
TrayHost HostOf(std::string_view command, bool ownsGnomeShell);

// Asks the bus about the connection `watcherOwner` (a unique name); `found`
// gets the host, unless `cancel` was cancelled first. A host the bus cannot
// tell about counts as one that recolours.
void IdentifyTrayHost(GDBusConnection* bus, const std::string& watcherOwner, GCancellable* cancel,
                      std::function<void(TrayHost)> found);

}  // namespace stillwend::shell::gtk
