#!/usr/bin/env bash
# Fetches the WebView2 SDK (Microsoft.Web.WebView2, the version pinned in
# deps/webview2/webview2.csproj) with the .NET SDK's own client into
# build/deps/webview2. Without `dotnet` the Windows build is skipped and the
# Linux build goes on.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v dotnet >/dev/null; then
  echo "deps: no dotnet command, so no WebView2 SDK: the Windows build is skipped"
  exit 0
fi
version=$(sed -n 's/.*Include="Microsoft.Web.WebView2" Version="\[\([^]]*\)\]".*/\1/p' deps/webview2/webview2.csproj)
root=build/deps/webview2
[[ -f $root/microsoft.web.webview2/$version/build/native/include/WebView2.h ]] && exit 0
echo "deps: WebView2 SDK $version with dotnet restore"
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
dotnet restore deps/webview2/webview2.csproj --packages "$PWD/$root" \
  -p:MSBuildProjectExtensionsPath="$PWD/$root/obj/" --verbosity quiet
