#pragma once
// The reminder store: the item list, the interval, the language and the
// completion statistics, guarded by one lock and saved after every change.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/store/count_table.hpp"
#include "platform/error.hpp"
#include "platform/folders.hpp"
#include "platform/random.hpp"

// The built-in catalogue's JSON text, embedded by the build from catalogue.json beside this file.
extern const std::string_view kCatalogueJson;

namespace stillwend {

using Locale = std::string;  // "zh" or "en"

struct LocalizedText {
  std::string zh, en;
  // The English text for exactly "en"; the Chinese text for anything else.
  const std::string& In(std::string_view locale) const;
  bool operator==(const LocalizedText&) const = default;
};

struct NotifyItem {
  std::string key;
  LocalizedText title, subtitle;
  bool enabled = false;
  std::string backgroundColor, fontColor;
  bool isCustom = false;
  bool operator==(const NotifyItem&) const = default;
};

struct NewItem {
  std::string title, subtitle, backgroundColor, fontColor;
};


struct StatsData {
  std::map<std::string, std::optional<CountTable>> daily;  // a day read as null stays without a table
  CountTable total;
  bool operator==(const StatsData&) const = default;
};

struct Next {
  std::chrono::system_clock::time_point since, at;
};

// Why the running loop has neither a countdown nor a card on screen.
enum class Waiting { none, away, busy };

// How the desktop's word on its user shapes the reminders: time away of at
// least `awayMinutes` counts as a break (0: never), and a card that comes due
// while a window fills the screen or the desktop holds notifications back
// waits for the end of it.
inline constexpr std::int64_t kDefaultAwayMinutes = 5;
inline constexpr std::int64_t kMaxAwayMinutes = 60;
struct PresenceSettings {
  std::int64_t awayMinutes = kDefaultAwayMinutes;
  bool holdWhenBusy = true;
  bool operator==(const PresenceSettings&) const = default;
};

struct State {
  std::vector<NotifyItem> items;
  std::int64_t intervalMinutes = 25;
  Locale language = "zh";
  bool running = false;
  std::optional<Next> next;
  StatsData stats;
  PresenceSettings presence;
  Waiting waiting = Waiting::none;
};

// The longest delay NextInterval returns (100 years): adding it to the current
// time of the system or steady clock cannot overflow, so timed waits stay sound
// whatever interval a hand-edited settings file holds.
inline constexpr std::chrono::nanoseconds kMaxInterval = std::chrono::years(100);

// More custom items than anyone adds by hand; the bound keeps a settings file
// of empty records from taking gigabytes to open.
inline constexpr std::size_t kMaxCustomItems = 10'000;

// The largest settings file that is read. Decades of daily statistics fit in
// it many times over; a larger file (a wrong file put in its place, a link to
// an endless device) is refused before it fills the memory.
inline constexpr std::size_t kMaxSettingsBytes = 16u << 20;

// The local calendar date of a moment, written YYYY-MM-DD.
std::string LocalDate(std::chrono::system_clock::time_point moment);

class Store {
 public:
  // OpenStore: reads "settings.json" in the "userData" folder, or the legacy
  // file when it is missing.
  static Result<std::unique_ptr<Store>> Open(const FolderLookup& folders);
  // newStore: builds the store from the settings path and the bytes read there.
  static Result<std::unique_ptr<Store>> FromText(std::filesystem::path settingsPath, std::string_view text);
  // The same two with the built-in items already read from the catalogue,
  // which come out the same at every opening: for callers that open
  // thousands of stores (the fuzz targets).
  static Result<std::unique_ptr<Store>> Open(const FolderLookup& folders, const std::vector<NotifyItem>& builtIns);
  static Result<std::unique_ptr<Store>> FromText(std::filesystem::path settingsPath, std::string_view text,
                                                 std::vector<NotifyItem> builtIns);

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The State operation: a deep copy with running false and no countdown.
  State Snapshot() const;
  Locale Language() const;
  PresenceSettings Presence() const;
  std::chrono::nanoseconds NextInterval() const;
  // A random enabled item other than currentKey, unless it is the only one.
  std::optional<NotifyItem> Pick(std::string_view currentKey) const;

  Status ToggleItem(std::string_view key);
  Status AddCustomItem(const NewItem& item);
  Status DeleteItem(std::string_view key);
  Status SetIntervalMinutes(std::int64_t minutes);
  Status SetLanguage(std::string_view language);
  Status SetAwayMinutes(std::int64_t minutes);
  Status SetHoldWhenBusy(bool hold);
  // Counts one completion of key on today's local date.
  Status RecordCompletion(std::string_view key);
  // Counts one completion of key on the given YYYY-MM-DD date.
  Status RecordCompletion(std::string_view key, std::string_view date);

  // The text a save writes for the store as it stands.
  std::string SettingsText() const;

 private:
  explicit Store(std::filesystem::path settingsPath);
  // Reads the catalogue itself when builtIns is null.
  static Result<std::unique_ptr<Store>> open(const FolderLookup& folders, const std::vector<NotifyItem>* builtIns);

  // Position of the first item with the key, or -1; the caller holds mu.
  std::ptrdiff_t index(std::string_view key) const;
  // Runs change under mu and saves when it succeeds.
  template <class Change>
  Status update(Change&& change);
  // Writes the whole store to the settings file; the caller holds mu.
  Status save() const;
  std::string settingsText() const;  // the caller holds mu

  mutable std::mutex mu;
  std::filesystem::path path;
  std::vector<NotifyItem> items;
  std::int64_t interval = 25;
  Locale language = "zh";
  StatsData stats;
  PresenceSettings presence;
};

}  // namespace stillwend
