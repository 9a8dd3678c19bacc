#pragma once
// The WebView2 SDK's interfaces, after <windows.h>.
#include "shell/win/win32.hpp"

#include <objbase.h>

// The SDK's header carries the pragmas of another compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunknown-pragmas"
#include <WebView2.h>
#pragma GCC diagnostic pop
