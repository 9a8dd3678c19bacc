import { afterEach, describe, expect, it, vi } from "vitest";
import * as bindings from "./bindings";
import { markPlatform, type HostRuntime } from "./host";

function fakeHost(platform = "linux") {
  const runtime = {
    call: vi.fn(async () => null),
    on: vi.fn(() => () => {}),
    once: vi.fn(),
    platform,
  } satisfies HostRuntime;
  window.host = runtime;
  return runtime;
}

afterEach(() => {
  delete window.host;
  delete document.documentElement.dataset.platform;
});

describe("service bindings", () => {
  const item = { title: { zh: "走", en: "Walk" }, subtitle: { zh: "", en: "" }, backgroundColor: "#A4CD92", fontColor: "#1F3B2D" };

  it.each([
    ["state", [], "Stillwend.State", []],
    ["toggleItem", ["blink"], "Stillwend.ToggleItem", ["blink"]],
    ["addCustomItem", [item], "Stillwend.AddCustomItem", [item]],
    ["deleteItem", ["custom-a"], "Stillwend.DeleteItem", ["custom-a"]],
    ["setIntervalMinutes", [30], "Stillwend.SetIntervalMinutes", [30]],
    ["setLanguage", ["en"], "Stillwend.SetLanguage", ["en"]],
    ["setAwayMinutes", [0], "Stillwend.SetAwayMinutes", [0]],
    ["setHoldWhenBusy", [false], "Stillwend.SetHoldWhenBusy", [false]],
    ["start", [], "Stillwend.Start", []],
    ["stop", [], "Stillwend.Stop", []],
    ["dismiss", ["done"], "Stillwend.Dismiss", ["done"]],
    ["quit", [], "Stillwend.Quit", []],
  ] as const)("%s calls the service as %s", async (binding, args, name, passed) => {
    const runtime = fakeHost();
    await (bindings[binding] as (...a: unknown[]) => Promise<unknown>)(...args);
    expect(runtime.call).toHaveBeenCalledExactlyOnceWith(name, ...passed);
  });

  it("hands the native error text to the page unchanged", async () => {
    fakeHost().call.mockRejectedValueOnce(new Error("interval out of range"));
    await expect(bindings.setIntervalMinutes(61)).rejects.toThrow(/^interval out of range$/);
  });

  it("turns a missing runtime into a rejected promise that says so", async () => {
    await expect(bindings.state()).rejects.toThrow(/window\.host is missing/);
  });

  it("subscribes to the state event by its name", () => {
    const runtime = fakeHost();
    const listener = () => {};
    bindings.stateChanged.on(listener);
    bindings.stateChanged.once(listener);
    expect(runtime.on).toHaveBeenCalledWith("state:changed", listener);
    expect(runtime.once).toHaveBeenCalledWith("state:changed", listener);
  });

  it("throws a clear error when subscribing without a runtime", () => {
    expect(() => bindings.stateChanged.on(() => {})).toThrow(/window\.host is missing/);
  });
});

describe("platform marker", () => {
  it.each([["win32"], ["linux"]])("copies %s onto the root element", (platform) => {
    fakeHost(platform);
    markPlatform();
    expect(document.documentElement.dataset.platform).toBe(platform);
  });

  it("leaves the root unmarked without a runtime", () => {
    markPlatform();
    expect(document.documentElement.hasAttribute("data-platform")).toBe(false);
  });
});
