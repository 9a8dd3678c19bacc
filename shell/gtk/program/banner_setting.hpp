#pragma once
// GNOME's do-not-disturb: the notification banners switched off, the key
// "show-banners" of org.gnome.desktop.notifications, followed as it changes.
// Only where that schema is installed.
#include <gio/gio.h>

#include <functional>
#include <memory>

#include "shell/gtk/owned.hpp"

namespace stillwend::shell::gtk {

class BannerSetting {
 public:
  // None where the schema is not installed. `changed` runs on the main
  // thread each time the banners are switched on or off.
  static std::unique_ptr<BannerSetting> Watch(std::function<void()> changed);
  ~BannerSetting();
  BannerSetting(const BannerSetting&) = delete;
  BannerSetting& operator=(const BannerSetting&) = delete;

  bool BannersOff() const { return off_; }

 private:
  BannerSetting(GSettings* settings, std::function<void()> changed);
  static void Changed(GSettings* settings, const char* key, gpointer self);

  Object<GSettings> settings_;
  std::function<void()> changed_;
  bool off_ = false;
};

}  // namespace stillwend::shell::gtk
