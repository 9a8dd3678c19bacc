// How a page reaches the native side in WebKitGTK (see shell/page_runtime.js):
// a script message handler each for calls, readiness and the content size;
// the native side delivers an event by running a script that calls
// `__stillwendEmit`.
() => {
  "use strict";
  // Only the program's own pages may reach the native side.
  if (location.protocol !== "app:") return null;
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.stillwendCall || !handlers.stillwendSize || !handlers.stillwendReady) return null;
  // Captured now, so that nothing the page does later can redirect them.
  const callHandler = handlers.stillwendCall;
  const sizeHandler = handlers.stillwendSize;
  const readyHandler = handlers.stillwendReady;
  const post = callHandler.postMessage.bind(callHandler);
  const postSize = sizeHandler.postMessage.bind(sizeHandler);
  const postReady = readyHandler.postMessage.bind(readyHandler);

  return {
    platform: "linux",
    // The handler answers with the result's JSON text, or fails with the
    // native error's text.
    call: (name, args) =>
      new Promise((resolve, reject) => {
        let message;
        try {
          message = JSON.stringify({ name, args });
        } catch (error) {
          reject(error);
          return;
        }
        post(message).then(
          (text) => resolve(JSON.parse(text)),
          (error) => reject(new Error(error instanceof Error ? error.message : String(error))),
        );
      }),
    listen: (emit) => Object.defineProperty(window, "__stillwendEmit", { value: emit }),
    report: (state) => postReady(state),
    size: (width, height) => postSize([width, height]),
  };
}
