// The page runtime: runs at document start in the top frame of every window,
// before the page's own scripts. It gives the page `window.host`, tells the
// native side when the page has loaded and when it is ready to be shown, and
// reports the content size. How it speaks to the native side is the
// backend's own: its page_transport.js makes the transport, which is null in
// a document that may not reach the native side. The build joins the two as
// `(runtime)((transport)())`.
(transport) => {
  "use strict";
  if (!transport || window.host) return;

  const listeners = new Map();
  // The latest payload of each event, the ones the native side hands over
  // with the page included: a page can start from them rather than ask.
  const latestPayloads = new Map();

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

  const call = (name, ...args) => transport.call(String(name), args);

  const latest = (event) => latestPayloads.get(event);

  // Listeners run in turn; one that throws does not keep the others from
  // their event, and its error still reaches the console.
  const emit = (event, payload) => {
    latestPayloads.set(event, payload);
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

  // The page has loaded once its own scripts have run and subscribed (the
  // engine may report the load finished while module scripts still wait):
  // events reach it from then on. It is ready to be shown at the same time,
  // unless it holds its readiness: a page that has what it should show only
  // once the program has answered (the panel shows the program's state)
  // holds it from its first scripts on, and lets it go when it shows that.
  let loaded = false;
  let holds = 0;
  let told = false;
  const tellReady = () => {
    if (told || !loaded || holds > 0) return;
    told = true;
    transport.report("ready");
  };
  const holdReady = () => {
    if (told) return () => {};
    holds += 1;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      holds -= 1;
      tellReady();
    };
  };

  Object.defineProperty(window, "host", {
    value: Object.freeze({ call, on, once, latest, holdReady, platform: transport.platform }),
    enumerable: true,
  });
  transport.listen(emit);

  window.addEventListener(
    "load",
    () => {
      loaded = true;
      transport.report("loaded");
      tellReady();
    },
    { once: true },
  );

  // The size of what the page draws, margins included, in CSS pixels. Sent
  // when the content changes size and after each resize of the window, whose
  // size the native side then fits to it.
  const reportSize = () => {
    const body = document.body;
    if (!body) return;
    const box = body.getBoundingClientRect();
    const style = getComputedStyle(body);
    // Block content always fills the width it is given, so the width only
    // grows past the window's when something overflows it.
    const width = Math.ceil(
      Math.max(box.right + scrollX + (parseFloat(style.marginRight) || 0), document.documentElement.scrollWidth),
    );
    const height = Math.ceil(box.bottom + scrollY + (parseFloat(style.marginBottom) || 0));
    transport.size(width, height);
  };
  const observer = new ResizeObserver(reportSize);
  const watchBody = () => {
    if (document.body) observer.observe(document.body);
  };
  if (document.body) watchBody();
  else document.addEventListener("DOMContentLoaded", watchBody, { once: true });
  window.addEventListener("resize", reportSize);
}
