#include "shell/gtk/program/banner_setting.hpp"

namespace stillwend::shell::gtk {

namespace {

constexpr const char* kSchema = "org.gnome.desktop.notifications";
constexpr const char* kKey = "show-banners";

}  // namespace

std::unique_ptr<BannerSetting> BannerSetting::Watch(std::function<void()> changed) {
  // GSettings aborts the program for a schema or key it does not know, so
  // both are looked up first.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  Owned<GSettingsSchema, &g_settings_schema_unref> schema(g_settings_schema_source_lookup(source, kSchema, TRUE));
  if (!schema || !g_settings_schema_has_key(schema.get(), kKey)) return nullptr;
  Object<GSettings> settings(g_settings_new_full(schema.get(), nullptr, nullptr));
  return std::unique_ptr<BannerSetting>(new BannerSetting(settings.get(), std::move(changed)));
}

BannerSetting::BannerSetting(GSettings* settings, std::function<void()> changed)
    : settings_(Retain(settings)), changed_(std::move(changed)) {
  // Connected before the first read: some back ends tell changes only of
  // keys read while someone listens.
  g_signal_connect(settings, "changed::show-banners", G_CALLBACK(&BannerSetting::Changed), this);
  off_ = !g_settings_get_boolean(settings, kKey);
}

BannerSetting::~BannerSetting() { g_signal_handlers_disconnect_by_data(settings_.get(), this); }

void BannerSetting::Changed(GSettings* settings, const char*, gpointer data) {
  auto* self = static_cast<BannerSetting*>(data);
  const bool off = !g_settings_get_boolean(settings, kKey);
  if (off == self->off_) return;
  self->off_ = off;
  self->changed_();
}

}  // namespace stillwend::shell::gtk
