/*
 * Holds the items, interval, language, statistics and presence settings behind one mutex, and
 * writes them out as a whole file after a change. Opening reads the settings file or, without one,
 * the legacy file; FromText then lays that text over the built-in items and folds older custom
 * items and their counts into them. Readers copy what they need under the lock. Setters hand a
 * lambda to update, which locks, applies it and saves unless it refused. index, settingsText and
 * save take no lock themselves and rely on a caller that holds it.
 */
#include "src/store/store.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <utility>

#include "platform/files.hpp"
#include "platform/local_time.hpp"
#include "src/store/settings_file.hpp"

namespace stillwend {
namespace {

// Used for both places: directly in the user data folder, and in the application's own folder for
// the legacy file.
constexpr std::string_view kSettingsName = "settings.json";

// Custom items that users of older versions typed for exercises that are now
// built in, by their Chinese title.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kLegacyTitles{{
    {"侧肩拉伸", "side-shoulder-stretch"},
    {"靠墙天使", "wall-angel"},
    {"爬楼梯", "stair-climb"},
    {"爬五层楼梯", "stair-climb"},
    {"下巴内收", "chin-tuck"},
}};

// Compares whole titles byte for byte, so the caller trims first. The returned view points into
// the constant table and stays valid.
std::optional<std::string_view> LegacyTitleKey(std::string_view title) {
  for (const auto& [legacyTitle, key] : kLegacyTitles) {
    if (legacyTitle == title) return key;
  }
  return std::nullopt;
}

// The UTF-8 forms of the code points with the Unicode White_Space property.
// Each begins with an ASCII or lead byte, so a match at either end of a text
// is a whole character.
constexpr std::array<std::string_view, 25> kWhiteSpace{
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",       "\u0085", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

// Passes repeat until one removes nothing, because a pass tries each kind of space once. A space
// and then a tab before "A" takes two passes: the tab is tried first and does not match, the space
// goes, and the next pass takes the tab. The result views the given text, and text of spaces alone
// becomes empty.
std::string_view TrimSpace(std::string_view text) {
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (const std::string_view space : kWhiteSpace) {
      if (text.starts_with(space)) text.remove_prefix(space.size()), trimmed = true;
      if (text.ends_with(space)) text.remove_suffix(space.size()), trimmed = true;
    }
  }
  return text;
}

// Counts saturate on the side they overflow: a hand-edited file may hold
// counts near either limit.
void AddCount(std::int64_t& count, std::int64_t add) {
  // A sum can overflow only when both numbers have the same sign, so the sign of add tells which
  // limit was passed. The maximum plus 1 stays the maximum.
  if (__builtin_add_overflow(count, add, &count)) {
    count = add < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
}

// Custom items of older versions that now stand for a built-in exercise,
// unless the file already says whether that exercise is on.
struct Folded {
  std::map<std::string, bool> enabled;         // built-in key -> any folded item enabled
  std::map<std::string, std::string> renamed;  // custom key -> built-in key
  std::vector<NotifyItem> kept;                // the custom items that stay
};

Folded FoldLegacyItems(std::vector<NotifyItem> customItems, const std::map<std::string, bool>& itemStates) {
  Folded folded;
  for (NotifyItem& item : customItems) {
    const std::optional<std::string_view> builtIn = LegacyTitleKey(TrimSpace(item.title.zh));
    // When the file already has a state for the built-in key, the item stays a custom one and its
    // counts keep their key.
    if (builtIn && !itemStates.contains(std::string(*builtIn))) {
      bool& enabled = folded.enabled[std::string(*builtIn)];
      // Several items may fold into one exercise, and one enabled item is enough: off and then on
      // gives on, and so does on and then off.
      enabled = enabled || item.enabled;
      folded.renamed[item.key] = std::string(*builtIn);
      continue;
    }
    folded.kept.push_back(std::move(item));
  }
  return folded;
}

// Taking the count out before adding it keeps a rename from a key to itself whole.
void MoveCounts(CountTable& counts, const std::map<std::string, std::string>& renamed) {
  for (const auto& [from, to] : renamed) {
    const auto found = counts.find(from);
    if (found == counts.end()) continue;
    // Copied out before the erase, which makes found invalid; counts[to] below may also move the
    // entries when it inserts a new key.
    const std::int64_t count = found->second;
    counts.erase(found);
    // Adds instead of assigning, so two old keys with 3 and 4 completions that stand for one
    // exercise end as 7.
    AddCount(counts[to], count);
  }
}

}  // namespace

// Anything but "en" gives the Chinese text.
const std::string& LocalizedText::In(std::string_view locale) const { return locale == "en" ? en : zh; }

std::string LocalDate(std::chrono::system_clock::time_point moment) {
  const LocalTime local = ToLocalTime(moment);
  // Three ints of at most 11 characters, two dashes and the final zero come to 36, so the text is
  // not cut off.
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.year, local.month, local.day);
  return text;
}

Store::Store(std::filesystem::path settingsPath) : path(std::move(settingsPath)) {}

// The null pointer asks open for the built-in catalogue; the other overload passes its caller's
// list.
Result<std::unique_ptr<Store>> Store::Open(const FolderLookup& folders) { return open(folders, nullptr); }

Result<std::unique_ptr<Store>> Store::Open(const FolderLookup& folders, const std::vector<NotifyItem>& builtIns) {
  return open(folders, &builtIns);
}

Result<std::unique_ptr<Store>> Store::open(const FolderLookup& folders, const std::vector<NotifyItem>* builtIns) {
  Result<std::filesystem::path> userData = folders("userData");
  if (!userData) return userData.error();
  std::filesystem::path settingsPath = *userData / kSettingsName;
  // Two levels: the Result fails when the file cannot be read, and the optional is empty when
  // there is no file. Only the second leads on to the legacy file.
  Result<std::optional<std::string>> settings = ReadFileIfPresent(settingsPath, kMaxSettingsBytes);
  if (!settings) return settings.error();

  // Remembers which file the text came from, for the error message. Saves go to settingsPath even
  // when the legacy file was read.
  std::filesystem::path readPath = settingsPath;
  std::string text;
  // An empty settings file still counts as present: the legacy file is not looked at and the store
  // starts from its defaults.
  if (*settings) {
    text = std::move(**settings);
  } else if (Result<std::filesystem::path> appData = folders("appData")) {
    // The legacy file is optional in every way: missing or unreadable reads as empty.
    readPath = *appData / kAppId / kSettingsName;
    if (Result<std::optional<std::string>> legacy = ReadFileIfPresent(readPath, kMaxSettingsBytes); legacy && *legacy) {
      text = std::move(**legacy);
    }
  }
  Result<std::unique_ptr<Store>> store =
      builtIns ? FromText(std::move(settingsPath), text, *builtIns) : FromText(std::move(settingsPath), text);
  if (!store) return Error{readPath.string() + ": " + store.error().message};
  return store;
}

Result<std::unique_ptr<Store>> Store::FromText(std::filesystem::path settingsPath, std::string_view text) {
  Result<std::vector<NotifyItem>> catalogue = ReadCatalogue(kCatalogueJson);
  if (!catalogue) return Error{"built-in catalogue: " + catalogue.error().message};
  return FromText(std::move(settingsPath), text, std::move(*catalogue));
}

Result<std::unique_ptr<Store>> Store::FromText(std::filesystem::path settingsPath, std::string_view text,
                                               std::vector<NotifyItem> builtIns) {
  SettingsFile file;
  // Empty text stands for no file. It is not valid JSON, so parsing it would turn a first start
  // into an error.
  if (!text.empty()) {
    Result<SettingsFile> read = ReadSettingsFile(text);
    if (!read) return read.error();
    file = std::move(*read);
  }

  std::unique_ptr<Store> store(new Store(std::move(settingsPath)));
  // Done before the built-in items are set up, since their enabled state may come from the folded
  // items.
  Folded folded = FoldLegacyItems(std::move(file.customItems), file.itemStates);

  for (NotifyItem& item : builtIns) {
    // The file's own state comes first, then the state of a folded item, then what the catalogue
    // says.
    if (const auto state = file.itemStates.find(item.key); state != file.itemStates.end()) {
      item.enabled = state->second;
    } else if (const auto flag = folded.enabled.find(item.key); flag != folded.enabled.end()) {
      item.enabled = flag->second;
    }
    store->items.push_back(std::move(item));
  }
  for (NotifyItem& item : folded.kept) {
    // Set whatever the file says, as the member may be absent. Without the mark, settingsText
    // would save only the item's enabled state and lose its texts.
    item.isCustom = true;
    store->items.push_back(std::move(item));
  }

  // Zero or less keeps the store's own default. There is no upper limit here, unlike in
  // SetIntervalMinutes, so NextInterval has to cope with huge values.
  if (file.intervalMinutes > 0) store->interval = file.intervalMinutes;
  if (file.language == "zh" || file.language == "en") store->language = file.language;
  if (file.stats) store->stats = std::move(*file.stats);
  store->presence = file.presence;

  // Completions recorded under the old custom keys follow their items, day by day and in the
  // total. Days without a table have nothing to move.
  for (auto& [date, counts] : store->stats.daily) {
    if (counts) MoveCounts(*counts, folded.renamed);
  }
  MoveCounts(store->stats.total, folded.renamed);
  return store;
}

// Copies everything under one lock, so the parts of the result belong to the same moment.
State Store::Snapshot() const {
  State state;
  std::lock_guard lock(mu);
  // The many small nodes of the statistics first: a larger block requested
  // earlier would make glibc merge the small free chunks they could reuse.
  state.stats = stats;
  state.items = items;
  state.intervalMinutes = interval;
  state.language = language;
  state.presence = presence;
  return state;
}

PresenceSettings Store::Presence() const {
  std::lock_guard lock(mu);
  return presence;
}

Locale Store::Language() const {
  std::lock_guard lock(mu);
  return language;
}

std::chrono::nanoseconds Store::NextInterval() const {
  std::int64_t minutes;
  {
    // Held just long enough to copy the interval; the arithmetic and the random draw need no lock.
    std::lock_guard lock(mu);
    minutes = interval;
  }
  // 0.85 and 1.15 times the interval, in 128 bits: a hand-edited file may
  // hold intervals whose nanoseconds do not fit in 64.
  const __int128 low = static_cast<__int128>(minutes) * 51'000'000'000;
  // One minute is 60'000'000'000 ns, of which 0.85 is 51 and 1.15 is 69 thousand million. For 20
  // minutes the range runs from 17 to 23 minutes, and the offset drawn below spans those 6
  // minutes.
  const __int128 high = static_cast<__int128>(minutes) * 69'000'000'000;
  const __int128 cap = kMaxInterval.count();
  // Must come before the cast below: with low under the cap, high - low is 18/51 of low and fits
  // in 64 bits.
  if (low >= cap) return kMaxInterval;
  const std::uint64_t offset = RandomUpTo(static_cast<std::uint64_t>(high - low));
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::min(low + offset, cap)));
}

std::optional<NotifyItem> Store::Pick(std::string_view currentKey) const {
  std::lock_guard lock(mu);
  const auto enabled = std::count_if(items.begin(), items.end(), [](const NotifyItem& i) { return i.enabled; });
  // With a single enabled item, leaving out the current one would leave nothing, so it may be
  // picked again.
  const bool skipCurrent = enabled > 1;
  auto candidate = [&](const NotifyItem& i) { return i.enabled && !(skipCurrent && i.key == currentKey); };
  const auto candidates = std::count_if(items.begin(), items.end(), candidate);
  // Must precede the draw, where candidates - 1 would wrap round to a huge number.
  if (candidates == 0) return std::nullopt;
  std::uint64_t chosen = RandomUpTo(static_cast<std::uint64_t>(candidates - 1));
  for (const NotifyItem& item : items) {
    // Only candidates count chosen down, because && stops at the others. With A, B and C enabled,
    // B current and 1 drawn, A lowers it to 0, B is passed over and C is returned.
    if (candidate(item) && chosen-- == 0) return item;
  }
  return std::nullopt;
}

// Gives the position of the first item with the key, or -1. The position holds only until items
// changes, so it is used under the same lock.
std::ptrdiff_t Store::index(std::string_view key) const {
  const auto found = std::find_if(items.begin(), items.end(), [&](const NotifyItem& i) { return i.key == key; });
  return found == items.end() ? -1 : found - items.begin();
}

template <class Change>
Status Store::update(Change&& change) {
  // Held through the save, so files are written in the order of the changes. For the same reason a
  // change must not call a method that locks mu.
  std::lock_guard lock(mu);
  if (Status refused = change()) return refused;
  return save();
}

std::string Store::settingsText() const {
  std::map<std::string, bool> itemStates;
  std::vector<NotifyItem> customItems;
  for (const NotifyItem& item : items) {
    // Built-in items are saved as a key and a state alone, since their texts come from the
    // catalogue; custom items are saved whole.
    if (item.isCustom) customItems.push_back(item);
    else itemStates[item.key] = item.enabled;
  }
  // The two local tables are borrowed only until the text is returned. The values follow the
  // member order of SettingsToWrite.
  return WriteSettingsFile({itemStates, customItems, interval, language, &stats, presence});
}

Status Store::save() const { return ReplaceFileDurably(path, settingsText()); }

std::string Store::SettingsText() const {
  std::lock_guard lock(mu);
  return settingsText();
}

Status Store::ToggleItem(std::string_view key) {
  return update([&]() -> Status {
    const std::ptrdiff_t at = index(key);
    if (at < 0) return Fail("no such item");
    items[at].enabled = !items[at].enabled;
    return Ok();
  });
}

Status Store::AddCustomItem(const NewItem& item) {
  const std::string title(TrimSpace(item.title));
  if (title.empty()) return Fail("an item needs a title");
  const std::string subtitle(TrimSpace(item.subtitle));
  // The typed text fills both languages, so the item reads the same in either.
  NotifyItem added{NewCustomKey(), {title, title}, {subtitle, subtitle}, true, item.backgroundColor, item.fontColor, true};
  return update([&]() -> Status {
    // Built-in items do not count towards the limit. ReadItems refuses a longer list, so without
    // this test a save could produce a file that the next start cannot read.
    if (std::count_if(items.begin(), items.end(), [](const NotifyItem& i) { return i.isCustom; }) >=
        static_cast<std::ptrdiff_t>(kMaxCustomItems)) {
      return Fail("too many custom items");
    }
    items.push_back(std::move(added));
    return Ok();
  });
}

Status Store::DeleteItem(std::string_view key) {
  return update([&]() -> Status {
    const std::ptrdiff_t at = index(key);
    // An unknown key and a built-in item get the same answer. The test for -1 comes first, so
    // items is not indexed with it. Counts recorded for a deleted item stay in the statistics.
    if (at < 0 || !items[at].isCustom) return Fail("only custom items can be deleted");
    items.erase(items.begin() + at);
    return Ok();
  });
}

Status Store::SetIntervalMinutes(std::int64_t minutes) {
  // Both 5 and 60 are allowed. Tested before update, so a refused value neither takes the lock nor
  // writes the file.
  if (minutes < 5 || minutes > 60) return Fail("interval out of range");
  return update([&]() -> Status {
    interval = minutes;
    return Ok();
  });
}

Status Store::SetLanguage(std::string_view newLanguage) {
  // The same two values that FromText accepts from a file.
  if (newLanguage != "zh" && newLanguage != "en") return Fail("unknown language");
  return update([&]() -> Status {
    language = std::string(newLanguage);
    return Ok();
  });
}

Status Store::SetAwayMinutes(std::int64_t minutes) {
  if (minutes < 0 || minutes > kMaxAwayMinutes) return Fail("away time out of range");
  return update([&]() -> Status {
    presence.awayMinutes = minutes;
    return Ok();
  });
}

Status Store::SetHoldWhenBusy(bool hold) {
  return update([&]() -> Status {
    presence.holdWhenBusy = hold;
    return Ok();
  });
}

Status Store::RecordCompletion(std::string_view key) {
  return RecordCompletion(key, LocalDate(std::chrono::system_clock::now()));
}

Status Store::RecordCompletion(std::string_view key, std::string_view date) {
  return update([&]() -> Status {
    // Looking up a new date creates the day without a table. The emplace below gives it one, and
    // does the same for a day that the file held as null.
    std::optional<CountTable>& day = stats.daily[std::string(date)];
    if (!day) day.emplace();
    // A new key starts at 0, so the first completion makes it 1. The day and the total change in
    // one update and are saved together.
    AddCount((*day)[std::string(key)], 1);
    AddCount(stats.total[std::string(key)], 1);
    return Ok();
  });
}

}  // namespace stillwend
