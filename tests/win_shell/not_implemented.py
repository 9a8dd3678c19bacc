#!/usr/bin/env python3
"""Writes, for each named WebView2 interface, a class that implements every
method of the interface and of its bases up to IUnknown by returning
E_NOTIMPL, read from the SDK's own header: the test doubles override only
what the shell calls, and stay complete whichever SDK version is pinned.

    not_implemented.py WebView2.h OUTPUT.hpp INTERFACE...
"""
import re
import sys

header, output, names = sys.argv[1], sys.argv[2], sys.argv[3:]
text = open(header, encoding="utf-8").read()

# The C++ form of each interface: "    Name : public Base\n    {\n    public:" up to "    };".
blocks = {}
for match in re.finditer(r"^    (\w+) : public (\w+)\n    \{\n    public:\n(.*?)^    \};", text, re.M | re.S):
    name, base, body = match.groups()
    methods = []
    for method in re.finditer(r"virtual\s+(?:/\*.*?\*/\s*)?HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\((.*?)\)\s*=\s*0;",
                              body, re.S):
        params = re.sub(r"/\*.*?\*/", "", method.group(2))
        params = " ".join(params.split())
        methods.append((method.group(1), params))
    if body.strip() and not methods and "STDMETHODCALLTYPE" in body:
        sys.exit(f"not_implemented.py: cannot read the methods of {name}")
    blocks[name] = (base, methods)


def chain(name):
    methods = []
    while name != "IUnknown":
        if name not in blocks:
            sys.exit(f"not_implemented.py: no interface {name} in {header}")
        base, own = blocks[name]
        methods = own + methods
        name = base
    return methods


out = ["// Generated from the WebView2 SDK's header by tests/win_shell/not_implemented.py.",
       "#pragma once",
       '#include "shell/win/webview2.hpp"',
       "",
       "#pragma GCC diagnostic push",
       '#pragma GCC diagnostic ignored "-Wunused-parameter"',
       "namespace stillwend::testing::webview2 {",
       ""]
for name in names:
    out.append(f"class NotImplemented{name[len('ICoreWebView2'):] or 'View'} : public {name} {{")
    out.append(" public:")
    for method, params in chain(name):
        out.append(f"  HRESULT STDMETHODCALLTYPE {method}({params}) override {{ return E_NOTIMPL; }}")
    out.append("};")
    out.append("")
out += ["}  // namespace stillwend::testing::webview2", "#pragma GCC diagnostic pop", ""]
open(output, "w", encoding="utf-8").write("\n".join(out))
