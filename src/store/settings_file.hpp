#pragma once
// The settings file's record, its reader (shared with the built-in catalogue)
// and its byte-exact writer.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "src/store/store.hpp"

namespace stillwend {

// What a settings file holds, as read. Absent members keep these values.
struct SettingsFile {
  std::map<std::string, bool> itemStates;
  std::vector<NotifyItem> customItems;
  std::int64_t intervalMinutes = 0;
  Locale language;
  std::optional<StatsData> stats;
  PresenceSettings presence;
};

// What a save writes. The statistics are borrowed so that a save does not
// copy the whole history.
struct SettingsToWrite {
  const std::map<std::string, bool>& itemStates;
  const std::vector<NotifyItem>& customItems;
  std::int64_t intervalMinutes = 0;
  std::string_view language;
  const StatsData* stats = nullptr;
  PresenceSettings presence;
};

// Member names match exactly, else ignoring letter case; unknown members are
// ignored; a repeated member or key is read over the earlier one; invalid UTF-8
// becomes U+FFFD; a value of the wrong kind fails the whole read, except in
// the two presence members, which newer versions added: there anything but a
// value they take reads as their default.
Result<SettingsFile> ReadSettingsFile(std::string_view text);
Result<std::vector<NotifyItem>> ReadCatalogue(std::string_view text);

// Two-space indentation, members in record order, tables sorted by key, no
// final line feed; "isCustom" only when true, "interval_minutes" only when not
// 0, "language" only when not empty, "stats_data" only when present, and
// "away_minutes" and "hold_when_busy" only when they differ from their
// defaults, so that files of older versions are written as they were.
std::string WriteSettingsFile(const SettingsToWrite& file);

}  // namespace stillwend
