// A page that exercises the page runtime and tells the test what it saw,
// through the bound object "Probe". The query chooses the behaviour:
//   w, h        the size of the content box in CSS pixels
//   keepEscape  the page handles Escape itself
//   leave       the page tries to navigate away and to open a window
//   field       a text field fills the box and reports its text as it changes,
//               and the page reports when it loses the focus
//   keys        the page reports the keys it has received so far, in order
//               (each call runs on a task of its own, so single reports
//               could arrive out of order)
//   hold        the page holds its readiness until the event "probe:other"
//   round       the box has rounded corners, and the page draws nothing else
//   displaced   the page reports whether its root carries data-displaced, as it changes
//   latest      the page reports, as its script first runs, the latest "probe:event"
//               and "probe:other" it has been handed
const query = new URLSearchParams(location.search);
const box = document.getElementById("box");
if (query.has("w")) box.style.width = `${query.get("w")}px`;
if (query.has("h")) box.style.height = `${query.get("h")}px`;
if (query.has("round")) box.style.borderRadius = "20px";
if (query.has("hold")) {
  const ready = window.host.holdReady();
  window.host.on("probe:other", () => ready());
}
if (query.has("keepEscape")) {
  window.addEventListener("keydown", (event) => {
    if (event.key === "Escape") event.preventDefault();
  });
}

const report = (kind, value) => window.host.call("Probe.Report", kind, value);
if (query.has("latest")) {
  report("latest", [window.host.latest("probe:event") ?? null, window.host.latest("probe:other") ?? null]);
}

if (query.has("field")) {
  const field = document.createElement("input");
  field.id = "field";
  field.addEventListener("input", () => report("text", field.value));
  box.replaceChildren(field);
  window.addEventListener("blur", () => report("blur", true));
}
if (query.has("keys")) {
  const keys = [];
  window.addEventListener("keydown", (event) => {
    keys.push(event.key);
    report("keys", [...keys]);
  });
}

async function settle(promise) {
  try {
    return { resolved: await promise };
  } catch (error) {
    return { rejected: error instanceof Error ? error.message : `not an Error: ${String(error)}` };
  }
}

window.host.on("probe:event", (payload) => report("event", payload));
window.host.on("probe:other", (payload) => report("other", payload));
window.host.once("probe:event", (payload) => report("once", payload));
const off = window.host.on("probe:event", (payload) => report("unsubscribed", payload));
off();

window.addEventListener("resize", () => report("resize", [innerWidth, innerHeight]));
if (query.has("displaced")) {
  const root = document.documentElement;
  new MutationObserver(() => report("displaced", root.hasAttribute("data-displaced"))).observe(root, {
    attributes: true,
    attributeFilter: ["data-displaced"],
  });
}

const runtime = {
  type: typeof window.host,
  frozen: Object.isFrozen(window.host),
  keys: Object.keys(window.host).sort(),
  platform: window.host.platform,
  query: location.search,
};
let replaced = true;
try {
  window.host = null;
} catch {
  replaced = false;
}
runtime.replaced = replaced || window.host === null;

const calls = {
  echo: await settle(window.host.call("Probe.Echo", 1, "two", { three: [3] }, null)),
  fail: await settle(window.host.call("Probe.Fail")),
  unknown: await settle(window.host.call("Nobody.Here")),
};
await report("runtime", runtime);
await report("calls", calls);

if (query.has("leave")) {
  const opened = window.open("https://example.com/");
  await report("opened", opened === null);
  location.href = "https://example.com/";
  setTimeout(() => report("stayed", location.href), 500);
}
