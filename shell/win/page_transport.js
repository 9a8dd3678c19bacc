// How a page reaches the native side in WebView2 (see shell/page_runtime.js):
// JSON web messages both ways. The page sends calls, readiness, the content
// size and an Escape it left to the window; the native side sends replies,
// matched to their calls by number, and events.
() => {
  "use strict";
  // Only the program's own pages may reach the native side.
  if (location.origin !== "https://app.stillwend.invalid" || window.top !== window) return null;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return null;
  // Captured now, so that nothing the page does later can redirect them.
  const post = webview.postMessage.bind(webview);
  const listen = webview.addEventListener.bind(webview);
  const send = (message) => post(JSON.stringify(message));

  const pending = new Map();
  let lastCall = 0;

  return {
    platform: "win32",
    call: (name, args) =>
      new Promise((resolve, reject) => {
        let message;
        const id = ++lastCall;
        try {
          message = JSON.stringify({ kind: "call", id, name, args });
        } catch (error) {
          reject(error);
          return;
        }
        pending.set(id, { resolve, reject });
        post(message);
      }),
    listen: (emit) => {
      // Events handed over with the page come as scripts, as on other systems.
      Object.defineProperty(window, "__stillwendEmit", { value: emit });
      listen("message", (message) => {
        const data = message.data;
        if (!data || typeof data !== "object") return;
        if (data.kind === "event") {
          emit(data.name, data.payload);
        } else if (data.kind === "reply") {
          const waiting = pending.get(data.id);
          if (!waiting) return;
          pending.delete(data.id);
          if (data.ok) waiting.resolve(data.value);
          else waiting.reject(new Error(String(data.error)));
        }
      });
      // An Escape that the page did not use asks a panel window to close.
      window.addEventListener("keydown", (event) => {
        if (event.key === "Escape" && !event.defaultPrevented) send({ kind: "escape" });
      });
    },
    report: (state) => send({ kind: state }),
    size: (width, height) => send({ kind: "size", width, height }),
  };
}
