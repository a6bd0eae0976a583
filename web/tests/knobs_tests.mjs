import { test } from "node:test";
import assert from "node:assert/strict";
import { createKnobs } from "../src/knobs.js";
import { createWriteQueue } from "../src/queue.js";
import { createStateModel } from "../src/state.js";
import { BRIDGE_CONTROL_TO_PARAM } from "../src/params.js";
import { createFakeTimers, createNatives, settle } from "./fakes.mjs";

// The knobs find their elements in the document; with none drawn, only their commits are exercised.
globalThis.document = /** @type {any} */ ({ querySelectorAll: () => [] });

test("a linked knob's commit sends every gain's write and gesture end even when one gesture's begin fails", async () => {
  const timers = createFakeTimers();
  const natives = createNatives({
    beginGesture: (/** @type {string} */ id) => {
      if (id === "gainInR") throw new Error("no answer before the deadline");
      return { ok: true };
    },
  });
  const queue = createWriteQueue({
    invoke: natives.invoke,
    now: timers.now,
    timers,
    isApplyingRemote: () => false,
    logError: () => {},
    applyCanonical: () => {},
  });
  const model = createStateModel(/** @type {any} */ ({ now: timers.now }));
  model.state.links.inLR = true;
  const paramOf = (/** @type {string} */ key) => /** @type {Record<string, string>} */ (BRIDGE_CONTROL_TO_PARAM)[key];
  const knobs = createKnobs(
    /** @type {any} */ ({
      queue,
      model,
      now: timers.now,
      logged: (/** @type {Promise<unknown>} */ p) => p.catch(() => {}),
      isFrozenKey: () => false,
      paramOf,
      gestureId: (/** @type {string} */ kind) => kind,
      trace: () => {},
      announce: () => {},
      markDirty: () => {},
      refreshHistory: async () => {},
      isShiftHeld: () => false,
      setInputFocus: () => {},
      resetOnCtrlClick: () => false,
      editValue: () => {},
    }),
  );

  await knobs.commit("iL", 3).catch(() => {});
  await settle();
  for (const id of ["gainInL", "gainInR"]) {
    const calls = natives.calls.filter((c) => c.args[0] === id).map((c) => c.name);
    assert.deepEqual(calls, ["beginGesture", "setParameterValue", "endGesture"], id);
  }
});
