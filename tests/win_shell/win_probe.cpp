// What the program's test asks of Windows itself, from inside the wine session:
//   win_probe resume        sends the resume-from-sleep broadcast to every top-level
//                           window, as Windows does after sleep (automatic resume,
//                           then resume by the user)
//   win_probe card SECONDS  takes the foreground for a window of its own (and
//                           says so), keeps watching it until a card of the
//                           program shows, then says whether the card is on top
//                           and whether the foreground stayed here
// Exit 0 when the answer is as the program promises, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

constexpr wchar_t kProgramWindowClass[] = L"com.fenmarsh.stillwend.window";
constexpr wchar_t kProbeClass[] = L"com.fenmarsh.stillwend.probe";

int Resume() {
  for (WPARAM event : {WPARAM{PBT_APMRESUMEAUTOMATIC}, WPARAM{PBT_APMRESUMESUSPEND}}) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(HWND_BROADCAST, WM_POWERBROADCAST, event, 0, SMTO_ABORTIFHUNG, 5000, &answer)) {
      std::printf("resume: broadcast %u not delivered (error %lu)\n", static_cast<unsigned>(event), GetLastError());
      return 1;
    }
  }
  std::printf("resume: broadcast\n");
  return 0;
}

// The program's visible window: the panel is hidden unless clicked open.
HWND ShownCard() {
  HWND found = nullptr;
  while ((found = FindWindowExW(nullptr, found, kProgramWindowClass, nullptr))) {
    if (IsWindowVisible(found)) return found;
  }
  return nullptr;
}

std::string Describe(HWND window) {
  wchar_t name[128] = L"";
  if (window) GetClassNameW(window, name, 128);
  char text[200];
  std::snprintf(text, sizeof text, "%p, class %ls", static_cast<void*>(window), name);
  return text;
}

bool Above(HWND upper, HWND lower) {
  for (HWND w = GetWindow(upper, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (w == lower) return true;
  }
  return false;
}

void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

int Card(int seconds) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kProbeClass;
  RegisterClassExW(&wc);
  HWND own = CreateWindowExW(0, kProbeClass, L"Stillwend probe: the user's window", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                             100, 300, 500, 300, nullptr, nullptr, wc.hInstance, nullptr);
  if (!own) {
    std::printf("card: no window of the probe's own\n");
    return 1;
  }
  // The user works in this window: the pointer rests on it too, where X
  // without a window manager gives the focus.
  RECT area{};
  GetWindowRect(own, &area);
  SetCursorPos((area.left + area.right) / 2, (area.top + area.bottom) / 2);
  bool held = false;
  for (int tries = 0; !held && tries < 50; ++tries) {
    SetForegroundWindow(own);
    Pump();
    Sleep(100);
    Pump();
    held = GetForegroundWindow() == own;
  }
  if (!held) {
    std::printf("card: the probe could not take the foreground (held by %s)\n", Describe(GetForegroundWindow()).c_str());
    return 1;
  }
  std::printf("card: the probe's window has the foreground\n");
  std::fflush(stdout);
  HWND card = nullptr;
  for (int waited = 0; !card && waited < seconds * 10; ++waited) {
    Pump();
    Sleep(100);
    // A card that took the foreground as it showed is told below.
    if ((card = ShownCard())) break;
    if (GetForegroundWindow() != own) {
      std::printf("card: the probe lost the foreground before any card (to %s)\n", Describe(GetForegroundWindow()).c_str());
      return 1;
    }
  }
  if (!card) {
    std::printf("card: none shown within %d s\n", seconds);
    return 1;
  }
  // The card settles: it is shown, then raised.
  for (int i = 0; i < 10; ++i) {
    Pump();
    Sleep(100);
  }
  const bool topmost = (GetWindowLongPtrW(card, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  const bool above = Above(card, own);
  const HWND foreground = GetForegroundWindow();
  const bool kept = foreground == own;
  const bool active = GetActiveWindow() == own;
  RECT r{};
  GetWindowRect(card, &r);
  std::printf("card: shown at %ld,%ld %ldx%ld; topmost %s, above the probe's window %s; "
              "the foreground %s (GetForegroundWindow %s; card %p, probe %p)\n",
              r.left, r.top, r.right - r.left, r.bottom - r.top, topmost ? "yes" : "no", above ? "yes" : "no",
              kept && active ? "kept by the probe" : "taken", Describe(foreground).c_str(),
              static_cast<void*>(card), static_cast<void*>(own));
  return topmost && above && kept && active ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "resume") == 0) return Resume();
  if (argc == 3 && std::strcmp(argv[1], "card") == 0) return Card(std::atoi(argv[2]));
  std::printf("usage: win_probe resume | win_probe card SECONDS\n");
  return 2;
}
