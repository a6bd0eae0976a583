import { test } from "node:test";
import assert from "node:assert/strict";
import { createKeyRouter, HOST_CYCLE_DEADLINE_MS } from "../src/keys.js";
import { createFakeTimers, createNatives, settle } from "./fakes.mjs";

/** @param {Record<string, any>} [handlers] */
function setup(handlers = { brnnckCompleteHostShortcutCycle: () => true }) {
  const timers = createFakeTimers();
  const natives = createNatives(handlers);
  let overlay = false;
  /** @type {string[]} */
  const finished = [];
  const router = createKeyRouter({
    invoke: natives.invoke,
    finishActiveInteractions: async (reason) => {
      finished.push(reason);
    },
    isOverlayOpen: () => overlay,
    isTextField: (target) => target === "text-field",
    isMenuAnchor: (target) => target === "menu-button",
    timers,
    logError: () => {},
  });
  return { timers, natives, router, finished, setOverlay: (/** @type {boolean} */ v) => (overlay = v) };
}

/** @param {Record<string, any>} fields */
function key(fields) {
  const e = { prevented: false, stopped: false, ...fields };
  return Object.assign(e, {
    preventDefault: () => (e.prevented = true),
    stopPropagation: () => (e.stopped = true),
    stopImmediatePropagation: () => (e.stopped = true),
  });
}

test("Ctrl+Z is completed on key down with the modifiers as pressed, once per press", async () => {
  const { natives, router, finished } = setup();
  const down = key({ key: "z", code: "KeyZ", ctrlKey: true });
  router.onKeyDown(down);
  await settle();
  assert.equal(down.prevented, true);
  assert.deepEqual(natives.calls, [{ name: "brnnckCompleteHostShortcutCycle", args: ["KeyZ", true, false, false] }]);
  assert.deepEqual(finished, ["host-shortcut-cycle"]);
  assert.equal(router.current(), null);
  router.onKeyDown(key({ key: "z", code: "KeyZ", ctrlKey: true, repeat: true }));
  router.onKeyDown(key({ key: "z", code: "KeyZ", ctrlKey: true }));
  await settle();
  assert.equal(natives.calls.length, 2, "a repeat forwards nothing; a fresh press forwards again");
});

test("keys for text fields, system chords and modifiers are left alone", async () => {
  const { natives, router } = setup();
  const cases = [
    { key: "z", code: "KeyZ", ctrlKey: true, target: "text-field" },
    { key: "F4", code: "F4", altKey: true },
    { key: "Tab", code: "Tab", altKey: true },
    { key: "Escape", code: "Escape", ctrlKey: true },
    { key: "d", code: "KeyD", metaKey: true },
    { key: "Delete", code: "Delete", ctrlKey: true, altKey: true },
    { key: "Control", code: "ControlLeft", ctrlKey: true },
    { key: "Dead", code: "Quote" },
    { key: "Process", code: "KeyA", keyCode: 229 },
    { key: "CapsLock", code: "CapsLock" },
  ];
  for (const fields of cases) {
    const e = key(fields);
    router.onKeyDown(e);
    assert.equal(e.prevented, false, JSON.stringify(fields));
  }
  await settle();
  assert.deepEqual(natives.calls, []);
});

test("with a menu open a plain Space reaches neither the host nor the page's default, and its key-up is swallowed", async () => {
  const { natives, router, setOverlay } = setup();
  setOverlay(true);
  const down = key({ key: " ", code: "Space" });
  router.onKeyDown(down);
  assert.equal(down.prevented, true);
  const arrow = key({ key: "ArrowDown", code: "ArrowDown" });
  router.onKeyDown(arrow);
  assert.equal(arrow.stopped, false, "the menu's own handlers still see its keys");
  setOverlay(false);
  const up = key({ key: " ", code: "Space" });
  router.onKeyUp(up);
  assert.equal(up.stopped, true);
  await settle();
  assert.deepEqual(natives.calls, []);
});

test("a key the page already took, such as the Escape that closed a menu, is not forwarded", async () => {
  const { natives, router } = setup();
  const escape = key({ key: "Escape", code: "Escape", defaultPrevented: true });
  router.onKeyDown(escape);
  assert.equal(escape.stopped, false);
  router.onKeyDown(key({ key: "Escape", code: "Escape" }));
  await settle();
  assert.deepEqual(natives.calls, [{ name: "brnnckCompleteHostShortcutCycle", args: ["Escape", false, false, false] }]);
});

test("a completion that never returns still ends the cycle at its deadline, so the next key forwards", async () => {
  const { timers, natives, router } = setup({ brnnckCompleteHostShortcutCycle: null });
  router.onKeyDown(key({ key: " ", code: "Space" }));
  await settle();
  assert.equal(natives.calls.length, 1);
  assert.notEqual(router.current(), null);
  timers.advance(HOST_CYCLE_DEADLINE_MS);
  assert.equal(router.current(), null);
  router.onKeyDown(key({ key: "ArrowLeft", code: "ArrowLeft" }));
  await settle();
  assert.deepEqual(
    natives.calls.map((c) => c.args[0]),
    ["Space", "ArrowLeft"],
  );
});

test("a different key while a cycle forwards cancels it; a rejected completion ends it", async () => {
  const { natives, router } = setup({ brnnckCompleteHostShortcutCycle: null });
  router.onKeyDown(key({ key: "z", code: "KeyZ", ctrlKey: true }));
  await settle();
  router.onKeyDown(key({ key: "y", code: "KeyY", ctrlKey: true }));
  assert.equal(router.current(), null);
  natives.held[0].resolve(false);
  await settle();
  assert.equal(natives.calls.length, 1, "the competing key is not forwarded");
});

test("Enter and ArrowDown on a focused menu button open its menu instead of going to the host", async () => {
  const { natives, router } = setup();
  for (const code of ["Enter", "NumpadEnter", "ArrowDown"]) {
    const down = key({ key: code, code, target: "menu-button" });
    router.onKeyDown(down);
    assert.equal(down.stopped, false, code);
  }
  router.onKeyDown(key({ key: "Enter", code: "Enter", target: "knob" }));
  await settle();
  router.onKeyDown(key({ key: "Enter", code: "Enter", ctrlKey: true, target: "menu-button" }));
  await settle();
  assert.deepEqual(
    natives.calls.map((c) => c.args[0]),
    ["Enter", "Enter"],
  );
});
