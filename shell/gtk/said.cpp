/*
 * Prints a line to standard error behind a local timestamp, copying the view because %s needs a
 * terminated string.
 */
#include "shell/gtk/said.hpp"

#include <glib.h>

#include <string>

namespace stillwend::shell::gtk {

void Say(std::string_view text) {
  GDateTime* now = g_date_time_new_now_local();
  gchar* stamp = g_date_time_format(now, "%Y/%m/%d %H:%M:%S");
  g_printerr("%s %s\n", stamp, std::string(text).c_str());
  g_free(stamp);
  g_date_time_unref(now);
}

}  // namespace stillwend::shell::gtk
