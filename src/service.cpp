/*
 * Carries page calls to the store and the scheduler and turns the resulting state into JSON.
 * Invoke decodes a call and picks the method; a method that changes something finishes its store
 * or scheduler call first and then hands the Status to changed, which reads a fresh snapshot
 * through State, encodes it and broadcasts it. The snapshot has two encoders, StateJson for the
 * direct answer and EncodeState for the broadcast, so a member added to one must be added to the
 * other in the same place.
 */
#include "src/service.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/local_time.hpp"
#include "src/store/store_json.hpp"

namespace stillwend {

using nlohmann::ordered_json;

std::string Rfc3339(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  // floor rounds down even before 1970, so the fraction stays between 0 and 999999999. An instant
  // 0.25 s before the epoch gives whole = -1 s and fraction = 750000000; a cast that rounds
  // towards zero would give 0 and a negative fraction.
  auto whole = floor<seconds>(instant);
  auto fraction = duration_cast<nanoseconds>(instant - whole).count();
  const LocalTime local = ToLocalTime(whole);

  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.year, local.month, local.day, local.hour,
                local.minute, local.second);
  std::string out(text);
  // A zero fraction is left out altogether, since trimming ".000000000" would leave a bare point.
  // For 250 ms the digits are ".250000000", the last one that is not zero is at index 2, and ".25"
  // is appended.
  if (fraction != 0) {
    char digits[16];
    std::snprintf(digits, sizeof digits, ".%09lld", static_cast<long long>(fraction));
    std::string_view trimmed(digits);
    out += trimmed.substr(0, trimmed.find_last_not_of('0') + 1);
  }
  // Whole minutes, with the sign written apart from the digits: 19800 s gives 330 and "+05:30". An
  // offset of -30 minutes has an hour part of 0, which could not carry the minus, so labs and the
  // explicit sign give "-00:30".
  long offset = local.utcOffsetSeconds / 60;
  if (offset == 0) return out + "Z";
  char zone[48];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
  return out + zone;
}

namespace {

ordered_json TextJson(const LocalizedText& text) { return ordered_json{{"zh", text.zh}, {"en", text.en}}; }

ordered_json ItemJson(const NotifyItem& item) {
  return ordered_json{
      {"key", item.key},
      {"title", TextJson(item.title)},
      {"subtitle", TextJson(item.subtitle)},
      {"enabled", item.enabled},
      {"backgroundColor", item.backgroundColor},
      {"fontColor", item.fontColor},
      {"isCustom", item.isCustom},
  };
}

// Appends members whose names are known to be distinct (they come from a
// map), skipping the ordered object's search for an existing name, which
// would make a table of a few years' days quadratic.
void AppendMember(ordered_json& object, const std::string& name, ordered_json value) {
  object.get_ref<ordered_json::object_t&>().push_back({name, std::move(value)});
}

ordered_json CountsJson(const CountTable& counts) {
  // A default-made value would be null, on which get_ref in AppendMember throws; starting from
  // object() also makes an empty table "{}".
  ordered_json out = ordered_json::object();
  for (const auto& [key, count] : counts) AppendMember(out, key, count);
  return out;
}

ordered_json StatsJson(const StatsData& stats) {
  ordered_json daily = ordered_json::object();
  for (const auto& [date, counts] : stats.daily) AppendMember(daily, date, counts ? CountsJson(*counts) : nullptr);
  return ordered_json{{"daily", std::move(daily)}, {"total", CountsJson(stats.total)}};
}

const char* WaitingText(Waiting waiting) {
  switch (waiting) {
    case Waiting::away: return "away";
    case Waiting::busy: return "busy";
    case Waiting::none: break;
  }
  return nullptr;
}

ordered_json WaitingJson(Waiting waiting) {
  const char* text = WaitingText(waiting);
  // The test comes first because building a JSON string from a null pointer is undefined.
  return text ? ordered_json(text) : ordered_json(nullptr);
}

ordered_json NextJson(const std::optional<Next>& next) {
  if (!next) return nullptr;
  return ordered_json{{"since", Rfc3339(next->since)}, {"at", Rfc3339(next->at)}};
}

}  // namespace

ordered_json StateJson(const State& state) {
  ordered_json items = ordered_json::array();
  for (const NotifyItem& item : state.items) items.push_back(ItemJson(item));
  return ordered_json{
      {"items", std::move(items)},
      {"intervalMinutes", state.intervalMinutes},
      {"language", state.language},
      {"running", state.running},
      {"next", NextJson(state.next)},
      {"stats", StatsJson(state.stats)},
      {"awayMinutes", state.presence.awayMinutes},
      {"holdWhenBusy", state.presence.holdWhenBusy},
      {"waiting", WaitingJson(state.waiting)},
  };
}

// ---- The broadcast's text ----
//
// Written directly rather than through StateJson: a snapshot with a few
// years of statistics goes out after every change, and building the JSON tree
// first costs several times the writing. Both forms hold the same JSON.

namespace {

// Keys, dates and colours are plain ASCII nearly always: such texts are
// copied whole, and only the others go through the byte-wise escaping.
constexpr std::array<bool, 256> kPlainBytes = [] {
  // Control bytes, 0x7f and everything from 0x80 up stay false, so a text with any non-ASCII
  // character takes the AppendJsonString path.
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7f; ++c) plain[c] = true;
  for (unsigned char c : {'"', '\\', '<', '>', '&'}) plain[c] = false;
  return plain;
}();

void AppendString(std::string& out, std::string_view text) {
  // Where char is signed, a byte such as 0xE4 is negative, and the cast keeps it from indexing
  // before the table. An empty text passes the test and is written as two quotes.
  bool plain = std::all_of(text.begin(), text.end(), [](char c) { return kPlainBytes[static_cast<unsigned char>(c)]; });
  if (!plain) return AppendJsonString(out, text);
  out += '"';
  out += text;
  out += '"';
}

void AppendNumber(std::string& out, std::int64_t number) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot run
  // out of room. It writes no terminator, hence the append by pointers.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, end);
}

void AppendText(std::string& out, const LocalizedText& text) {
  out += R"({"zh":)";
  AppendString(out, text.zh);
  out += R"(,"en":)";
  AppendString(out, text.en);
  out += '}';
}

void AppendCounts(std::string& out, const CountTable& counts) {
  out += '{';
  for (bool first = true; const auto& [key, count] : counts) {
    if (!std::exchange(first, false)) out += ',';
    AppendString(out, key);
    out += ':';
    AppendNumber(out, count);
  }
  out += '}';
}

}  // namespace

std::string EncodeState(const State& state) {
  // Sizes the text to avoid repeated growth; a low estimate costs only a reallocation. With 20
  // items, 365 days of 5 counts and 5 totals, counts is 1830 and the reserve is 512 + 6400 + 5840
  // + 87840 = 100592 bytes.
  std::size_t counts = state.stats.total.size();
  for (const auto& [date, day] : state.stats.daily) counts += day ? day->size() : 0;
  std::string out;
  out.reserve(512 + state.items.size() * 320 + state.stats.daily.size() * 16 + counts * 48);
  out += R"({"items":[)";
  for (bool first = true; const NotifyItem& item : state.items) {
    if (!std::exchange(first, false)) out += ',';
    out += R"({"key":)";
    AppendString(out, item.key);
    out += R"(,"title":)";
    AppendText(out, item.title);
    out += R"(,"subtitle":)";
    AppendText(out, item.subtitle);
    out += item.enabled ? R"(,"enabled":true,"backgroundColor":)" : R"(,"enabled":false,"backgroundColor":)";
    AppendString(out, item.backgroundColor);
    out += R"(,"fontColor":)";
    AppendString(out, item.fontColor);
    out += item.isCustom ? R"(,"isCustom":true})" : R"(,"isCustom":false})";
  }
  out += R"(],"intervalMinutes":)";
  AppendNumber(out, state.intervalMinutes);
  out += R"(,"language":)";
  AppendString(out, state.language);
  out += state.running ? R"(,"running":true,"next":)" : R"(,"running":false,"next":)";
  if (state.next) {
    // Rfc3339 yields only digits and "-T:.+Z", none of which needs escaping, so the quotes are
    // part of the literals.
    out += R"({"since":")";
    out += Rfc3339(state.next->since);
    out += R"(","at":")";
    out += Rfc3339(state.next->at);
    out += R"("})";
  } else {
    out += "null";
  }
  out += R"(,"stats":{"daily":{)";
  for (bool first = true; const auto& [date, counts] : state.stats.daily) {
    if (!std::exchange(first, false)) out += ',';
    AppendString(out, date);
    out += ':';
    if (counts) {
      AppendCounts(out, *counts);
    } else {
      out += "null";
    }
  }
  out += R"(},"total":)";
  AppendCounts(out, state.stats.total);
  out += R"(},"awayMinutes":)";
  AppendNumber(out, state.presence.awayMinutes);
  out += state.presence.holdWhenBusy ? R"(,"holdWhenBusy":true,"waiting":)" : R"(,"holdWhenBusy":false,"waiting":)";
  if (const char* waiting = WaitingText(state.waiting)) {
    AppendString(out, waiting);
  } else {
    out += "null";
  }
  out += '}';
  return out;
}

// ---- A page call ----

Result<ordered_json> Stillwend::Invoke(std::string_view method, const nlohmann::json& args) {
  Result<PageCall> call = DecodePageCall(method, args);
  if (!call) return call.error();
  auto reply = [](Status status) -> Result<ordered_json> {
    if (status) return *status;
    return ordered_json(nullptr);
  };
  using Method = PageCall::Method;
  switch (call->method) {
    case Method::State: return StateJson(State());
    case Method::ToggleItem: return reply(ToggleItem(call->text));
    case Method::AddCustomItem: return reply(AddCustomItem(call->item));
    case Method::DeleteItem: return reply(DeleteItem(call->text));
    case Method::SetIntervalMinutes: return reply(SetIntervalMinutes(call->number));
    case Method::SetLanguage: return reply(SetLanguage(call->text));
    case Method::Start: return reply(Start());
    case Method::Stop: return reply(Stop());
    case Method::Dismiss: return reply(Dismiss(call->text));
    case Method::Quit: Quit(); return reply(Ok());
    case Method::SetAwayMinutes: return reply(SetAwayMinutes(call->number));
    case Method::SetHoldWhenBusy: return reply(SetHoldWhenBusy(call->flag));
  }
  return reply(Ok());
}

// ---- The methods ----

State Stillwend::State() const {
  // Inside the class the name State means this method, so the type needs its namespace. The
  // scheduler's three values replace whatever the snapshot holds for them.
  stillwend::State state = store->Snapshot();
  state.running = sched->Running();
  state.next = sched->Next();
  state.waiting = sched->Waiting();
  return state;
}

Status Stillwend::changed(Status error) {
  // A snapshot numbered later was read later, so it holds every change that
  // an earlier one holds, and the one numbered after the last change holds it.
  const std::uint64_t number = ++snapshotsTaken;
  // Encoding stays outside the lock, so threads can build their texts side by side and hold sendMu
  // only for the sending.
  std::string payload = EncodeState(State());
  Status broadcast;
  {
    // Queued for the pages under the lock, so they arrive in number order.
    std::lock_guard lock(sendMu);
    // If A takes number 1 and B number 2 and B sends first, A finds 1 < 2 and drops its older
    // text. Numbering after the read would break this, as an older text could then carry the
    // higher number.
    if (number < snapshotsSent) return error;
    snapshotsSent = number;
    broadcast = shell.Broadcast(kStateChanged, std::move(payload));
  }
  return error ? error : broadcast;
}

// The argument is evaluated first, so the store call is over before changed numbers and reads the
// snapshot. A failed call is broadcast as well.
Status Stillwend::ToggleItem(std::string_view key) { return changed(store->ToggleItem(key)); }
Status Stillwend::AddCustomItem(const NewItem& item) { return changed(store->AddCustomItem(item)); }
Status Stillwend::DeleteItem(std::string_view key) { return changed(store->DeleteItem(key)); }
Status Stillwend::SetIntervalMinutes(std::int64_t minutes) { return changed(store->SetIntervalMinutes(minutes)); }
Status Stillwend::SetLanguage(std::string_view language) { return changed(store->SetLanguage(language)); }

Status Stillwend::SetAwayMinutes(std::int64_t minutes) {
  return changed(presenceChanged(store->SetAwayMinutes(minutes)));
}

Status Stillwend::SetHoldWhenBusy(bool hold) { return changed(presenceChanged(store->SetHoldWhenBusy(hold))); }

Status Stillwend::presenceChanged(Status error) {
  if (attention) attention->Configure(store->Presence());
  return error;
}

Status Stillwend::Start() {
  sched->Start();
  return changed(Ok());
}

Status Stillwend::Stop() {
  sched->Stop();
  return changed(Ok());
}

Status Stillwend::Dismiss(std::string_view action) {
  std::optional<NotifyItem> answered = sched->Dismiss(action);
  // Only the answer "done" to an open card is counted and broadcast from here; the counted key
  // comes from the item the scheduler returns, not from the page.
  if (!answered || action != "done") return Ok();
  return changed(store->RecordCompletion(answered->key));
}

void Stillwend::Quit() { shell.Quit(); }

}  // namespace stillwend
