#include "shell/win/tray_icon.hpp"

#include <shellapi.h>
#include <windowsx.h>

#include <cstring>

#include "shell/win/screens.hpp"

namespace stillwend::shell::win {

namespace {

constexpr UINT kIconId = 1;

}  // namespace

bool TaskbarIsLight() {
  DWORD light = 0;
  DWORD size = sizeof light;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"SystemUsesLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
    return false;  // the taskbar is dark unless the user chose otherwise
  }
  return light != 0;
}

TrayIcon::TrayIcon(HWND owner, UINT message, TrayOptions options)
    : owner_(owner), message_(message), options_(std::move(options)) {
  icon_ = MakeIcon();
}

TrayIcon::~TrayIcon() {
  Destroy();
  if (icon_) DestroyIcon(icon_);
}

HICON TrayIcon::MakeIcon() const {
  const Picture& picture = options_.icon;
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgba.size() != static_cast<size_t>(picture.width) * picture.height * 4) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = picture.width;
  header.bV5Height = -picture.height;  // top-down rows, as the picture has them
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!colour) return nullptr;
  const bool tint = options_.isTemplate;
  const std::uint8_t ink = TaskbarIsLight() ? 0 : 255;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (size_t i = 0; i < picture.rgba.size(); i += 4) {
    out[i + 0] = tint ? ink : picture.rgba[i + 2];
    out[i + 1] = tint ? ink : picture.rgba[i + 1];
    out[i + 2] = tint ? ink : picture.rgba[i + 0];
    out[i + 3] = picture.rgba[i + 3];
  }
  HBITMAP mask = CreateBitmap(picture.width, picture.height, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(colour);
  DeleteObject(mask);
  return icon;
}

void TrayIcon::Fill(NOTIFYICONDATAW& data) const {
  data.cbSize = sizeof data;
  data.hWnd = owner_;
  data.uID = kIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = message_;
  data.hIcon = icon_;
  const std::wstring tip = Wide(options_.tooltip);
  wcsncpy(data.szTip, tip.c_str(), std::size(data.szTip) - 1);
}

Status TrayIcon::Add() {
  if (destroyed_) return Ok();
  if (!icon_) return Fail("the tray picture cannot be made");
  NOTIFYICONDATAW data{};
  Fill(data);
  if (!Shell_NotifyIconW(NIM_ADD, &data)) {
    // After an Explorer restart an icon may still be known: replace it.
    if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return Fail("the notification area refused the icon");
  }
  data.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &data);
  added_ = true;
  return Ok();
}

void TrayIcon::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (!added_) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner_;
  data.uID = kIconId;
  Shell_NotifyIconW(NIM_DELETE, &data);
  added_ = false;
}

Rect TrayIcon::Bounds() const {
  if (!added_) return {};
  NOTIFYICONIDENTIFIER id{};
  id.cbSize = sizeof id;
  id.hWnd = owner_;
  id.uID = kIconId;
  RECT physical{};
  if (FAILED(Shell_NotifyIconGetRect(&id, &physical))) return {};
  return ToLogical(physical);
}

void TrayIcon::Heard(WPARAM wParam, LPARAM lParam) {
  const UINT event = LOWORD(lParam);
  if (event == NIN_BALLOONUSERCLICK) {
    if (balloonClick_) balloonClick_();
    return;
  }
  if (event != NIN_SELECT && event != NIN_KEYSELECT) return;
  // Version 4 gives the anchor of the event in physical screen pixels.
  const RECT at{GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam), GET_X_LPARAM(wParam) + 1, GET_Y_LPARAM(wParam) + 1};
  const Rect logical = ToLogical(at);
  clickPoint_ = Point{logical.x, logical.y};
  // The second press of a double click selects again: one click for both.
  const auto now = std::chrono::steady_clock::now();
  const bool second = now - lastSelect_ < std::chrono::milliseconds(GetDoubleClickTime());
  lastSelect_ = now;
  if (second) return;
  for (auto listeners = click_; auto& listener : listeners) listener();
}

void TrayIcon::ThemeChanged() {
  if (!options_.isTemplate || destroyed_) return;
  HICON old = icon_;
  icon_ = MakeIcon();
  if (added_) {
    NOTIFYICONDATAW data{};
    Fill(data);
    Shell_NotifyIconW(NIM_MODIFY, &data);
  }
  if (old) DestroyIcon(old);
}

void TrayIcon::Balloon(const std::string& text, std::function<void()> clicked) {
  if (!added_) return;
  balloonClick_ = std::move(clicked);
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner_;
  data.uID = kIconId;
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_INFO;
  wcsncpy(data.szInfoTitle, L"Stillwend", std::size(data.szInfoTitle) - 1);
  const std::wstring wide = Wide(text);
  wcsncpy(data.szInfo, wide.c_str(), std::size(data.szInfo) - 1);
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

}  // namespace stillwend::shell::win
