// Runs at document creation in the top frame of every window, before the
// page's own scripts. It gives the page `window.host`, over WebView2's web
// messages, and reports the content size, the page's readiness and an Escape
// the page left to the window.
(() => {
  "use strict";
  // Only the program's own pages may reach the native side.
  if (location.origin !== "https://app.stillwend.invalid" || window.host || window.top !== window) return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  // Captured now, so that nothing the page does later can redirect them.
  const post = webview.postMessage.bind(webview);
  const listen = webview.addEventListener.bind(webview);

  const listeners = new Map();
  const pending = new Map();
  let lastCall = 0;

  const on = (event, listener) => {
    if (typeof listener !== "function") throw new TypeError("listener must be a function");
    const entry = { listener };
    let list = listeners.get(event);
    if (!list) listeners.set(event, (list = []));
    list.push(entry);
    return () => {
      const current = listeners.get(event);
      if (!current) return;
      const at = current.indexOf(entry);
      if (at >= 0) current.splice(at, 1);
    };
  };

  const once = (event, listener) => {
    const off = on(event, (payload) => {
      off();
      listener(payload);
    });
    return off;
  };

  const call = (name, ...args) =>
    new Promise((resolve, reject) => {
      let message;
      const id = ++lastCall;
      try {
        message = JSON.stringify({ kind: "call", id, name: String(name), args });
      } catch (error) {
        reject(error);
        return;
      }
      pending.set(id, { resolve, reject });
      post(message);
    });

  // Listeners run in turn; one that throws does not keep the others from
  // their event, and its error still reaches the console.
  const emit = (event, payload) => {
    const list = listeners.get(event);
    if (!list) return;
    for (const { listener } of [...list]) {
      try {
        listener(payload);
      } catch (error) {
        reportError(error);
      }
    }
  };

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

  Object.defineProperty(window, "host", {
    value: Object.freeze({ call, on, once, platform: "win32" }),
    enumerable: true,
  });

  // The page is ready once its own scripts have run and subscribed.
  window.addEventListener("load", () => post(JSON.stringify({ kind: "ready" })), { once: true });

  // An Escape that the page did not use asks a panel window to close.
  window.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && !event.defaultPrevented) post(JSON.stringify({ kind: "escape" }));
  });

  // The size of what the page draws, margins included, in CSS pixels.
  const reportSize = () => {
    const body = document.body;
    if (!body) return;
    const box = body.getBoundingClientRect();
    const style = getComputedStyle(body);
    const width = Math.ceil(
      Math.max(box.right + scrollX + (parseFloat(style.marginRight) || 0), document.documentElement.scrollWidth),
    );
    const height = Math.ceil(box.bottom + scrollY + (parseFloat(style.marginBottom) || 0));
    post(JSON.stringify({ kind: "size", width, height }));
  };
  const observer = new ResizeObserver(reportSize);
  const watchBody = () => {
    if (document.body) observer.observe(document.body);
  };
  if (document.body) watchBody();
  else document.addEventListener("DOMContentLoaded", watchBody, { once: true });
  window.addEventListener("resize", reportSize);
})();
