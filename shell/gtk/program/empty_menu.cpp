/*
 * Registers one D-Bus object and answers a menu host's calls with a fixed picture: a root entry
 * with id 0 and no children. The constructor registers the object with two static handlers, and
 * GDBus then routes method calls to MethodCalled and property reads to PropertyRead until the
 * destructor unregisters it. The handlers ignore their user data and keep no state, so a reply
 * depends on the call's arguments alone. The layout revision stays 1 and the declared signals are
 * not sent, since the menu does not change.
 */
#include "shell/gtk/program/empty_menu.hpp"

#include <string_view>

namespace stillwend::shell::gtk {
namespace {

// GDBus checks incoming arguments against these signatures before MethodCalled runs, and replies
// against the out types, so the format strings in the handlers have to change together with this
// text. GetLayout's (ia{sv}av) is an entry's id, its properties and its children, each child
// wrapped in a variant.
constexpr char kIntrospection[] =
    "<node><interface name='com.canonical.dbusmenu'>"
    "<property name='Version' type='u' access='read'/>"
    "<property name='TextDirection' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='IconThemePath' type='as' access='read'/>"
    "<method name='GetLayout'><arg name='parentId' type='i' direction='in'/>"
    "<arg name='recursionDepth' type='i' direction='in'/><arg name='propertyNames' type='as' direction='in'/>"
    "<arg name='revision' type='u' direction='out'/><arg name='layout' type='(ia{sv}av)' direction='out'/></method>"
    "<method name='GetGroupProperties'><arg name='ids' type='ai' direction='in'/>"
    "<arg name='propertyNames' type='as' direction='in'/>"
    "<arg name='properties' type='a(ia{sv})' direction='out'/></method>"
    "<method name='GetProperty'><arg name='id' type='i' direction='in'/><arg name='name' type='s' direction='in'/>"
    "<arg name='value' type='v' direction='out'/></method>"
    "<method name='Event'><arg name='id' type='i' direction='in'/><arg name='eventId' type='s' direction='in'/>"
    "<arg name='data' type='v' direction='in'/><arg name='timestamp' type='u' direction='in'/></method>"
    "<method name='EventGroup'><arg name='events' type='a(isvu)' direction='in'/>"
    "<arg name='idErrors' type='ai' direction='out'/></method>"
    "<method name='AboutToShow'><arg name='id' type='i' direction='in'/>"
    "<arg name='needUpdate' type='b' direction='out'/></method>"
    "<method name='AboutToShowGroup'><arg name='ids' type='ai' direction='in'/>"
    "<arg name='updatesNeeded' type='ai' direction='out'/><arg name='idErrors' type='ai' direction='out'/></method>"
    "<signal name='ItemsPropertiesUpdated'><arg name='updatedProps' type='a(ia{sv})'/>"
    "<arg name='removedProps' type='a(ias)'/></signal>"
    "<signal name='LayoutUpdated'><arg name='revision' type='u'/><arg name='parent' type='i'/></signal>"
    "<signal name='ItemActivationRequested'><arg name='id' type='i'/><arg name='timestamp' type='u'/></signal>"
    "</interface></node>";

GDBusNodeInfo* Introspection() {
  // Parsed on the first call and kept for the life of the process, so all menus share it. A parse
  // failure would give null, which the constructor dereferences: the XML has to stay well formed.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

// The root, the only entry there is: it holds its children as a submenu,
// and has none.
GVariant* RootProperties() {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "children-display", g_variant_new_string("submenu"));
  // The result is a floating variant, which the g_variant_new or builder call it is passed to
  // takes over, so callers do not unref it.
  return g_variant_builder_end(&properties);
}

void ReplyNoSuchEntry(GDBusMethodInvocation* invocation, gint32 id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu entry %d", id);
}

}  // namespace

EmptyMenu::EmptyMenu(GDBusConnection* bus) : bus_(Retain(bus)) {
  // No setter is given, as the introspection declares each property read-only.
  static const GDBusInterfaceVTable vtable{&EmptyMenu::MethodCalled, &EmptyMenu::PropertyRead, nullptr, {}};
  // Gives 0 on failure, for instance when the path already carries this interface on the
  // connection. The error itself is dropped; IsExported() tells the outcome.
  registration_ = g_dbus_connection_register_object(bus, kObjectPath, Introspection()->interfaces[0], &vtable, this,
                                                    nullptr, nullptr);
}

EmptyMenu::~EmptyMenu() {
  if (registration_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_);
}

// Each branch has to answer the invocation exactly once and then leave, because the return
// functions take it over.
void EmptyMenu::MethodCalled(GDBusConnection*, const char*, const char*, const char*, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const std::string_view name = method;
  if (name == "GetLayout") {
    gint32 parent = 0;
    g_variant_get_child(parameters, 0, "i", &parent);
    // Only 0 names an entry, so asking for the layout below 5 is an error. The recursion depth
    // goes unread: without children the tree is the same at any depth.
    if (parent != 0) return ReplyNoSuchEntry(invocation, parent);
    // The @ marks a ready-made variant. The empty child array needs its element type spelled out,
    // as there is no element to take it from.
    GVariant* root = g_variant_new("(i@a{sv}@av)", 0, RootProperties(),
                                   g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", 1u, root));
  }
  if (name == "GetGroupProperties") {
    GVariantBuilder found;
    g_variant_builder_init(&found, G_VARIANT_TYPE("a(ia{sv})"));
    GVariantIter* ids = nullptr;
    g_variant_get_child(parameters, 0, "ai", &ids);
    for (gint32 id = 0; g_variant_iter_next(ids, "i", &id);) {
      // Unknown ids are skipped here rather than refused: for [0, 5] the reply holds one entry,
      // the root's.
      if (id == 0) g_variant_builder_add(&found, "(i@a{sv})", 0, RootProperties());
    }
    // The "ai" format allocated this iterator for the caller, so it is freed here.
    g_variant_iter_free(ids);
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &found));
  }
  if (name == "GetProperty") {
    gint32 id = 0;
    const char* property = nullptr;
    // With &s the string is borrowed from the parameters and must not be freed.
    g_variant_get(parameters, "(i&s)", &id, &property);
    if (id == 0 && g_strcmp0(property, "children-display") == 0) {
      return g_dbus_method_invocation_return_value(invocation,
                                                   g_variant_new("(v)", g_variant_new_string("submenu")));
    }
    return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                 "no property %s on menu entry %d", property, id);
  }
  if (name == "Event") return g_dbus_method_invocation_return_value(invocation, nullptr);
  if (name == "EventGroup") {
    // Every event is for the root, which takes them all and does nothing.
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  }
  // FALSE tells the host that it need not fetch the layout again before showing it.
  if (name == "AboutToShow") return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  if (name == "AboutToShowGroup") {
    // Two empty lists: no entry needs an update, and no id is reported as failed.
    GVariant* none = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", none,
                                                                           g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  }
  // GDBus itself turns away methods that the introspection lacks, so this answers for one declared
  // there without a branch above.
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s", method);
}

// GDBus expects either a value or null with the error set, so a new property needs a branch here
// as well as its line in the introspection.
GVariant* EmptyMenu::PropertyRead(GDBusConnection*, const char*, const char*, const char*, const char* property,
                                  GError** error, gpointer) {
  const std::string_view name = property;
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  // A null array is accepted because the length is 0; the result is an empty list of strings.
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

}  // namespace stillwend::shell::gtk
