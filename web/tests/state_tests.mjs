import { test } from "node:test";
import assert from "node:assert/strict";
import { createStateModel } from "../src/state.js";

function setup() {
  /** @type {any[]} */
  const emitted = [];
  /** @type {any[]} */
  const renders = [];
  /** @type {string[]} */
  const finished = [];
  let abandoned = 0;
  let t = 0;
  const model = createStateModel({
    finishActiveInteractions: async (reason) => {
      finished.push(reason);
    },
    abandonDrags: () => abandoned++,
    emit: (id, payload) => emitted.push({ id, payload }),
    render: (options) => renders.push(options),
    applyPreset: () => {},
    setCaptureEnabled: () => {},
    connectionApplied: () => {},
    now: () => t,
  });
  return {
    model,
    state: model.state,
    emitted,
    renders,
    finished,
    abandoned: () => abandoned,
    tick: (/** @type {number} */ ms) => (t += ms),
  };
}

test("the revision gate refuses anything not a safe integer above the last applied revision", () => {
  const { model } = setup();
  for (const bad of [0, -1, 2.5, "abc", null, undefined, Number.MAX_SAFE_INTEGER + 2]) {
    assert.equal(model.acceptRevision({ stateRevision: bad }), false, String(bad));
  }
  assert.equal(model.acceptRevision({ stateRevision: "7" }), true);
  assert.equal(model.acceptRevision({ stateRevision: 7 }), false);
  assert.equal(model.acceptRevision({ stateRevision: 8 }), true);
});

test("patches and full states share one revision counter; a refused full state is not acknowledged", () => {
  const { model, state, emitted } = setup();
  assert.equal(model.applyFullStateChange({ stateRevision: 7, gains: { iL: 3 } }), true);
  assert.equal(model.applyStatePatch({ stateRevision: 5, gains: { iL: 9 } }), false);
  assert.equal(state.gains.iL, 3);
  assert.equal(model.applyStatePatch({ stateRevision: 9, source: "apvts", gains: { iL: 4 } }), true);
  assert.equal(model.applyFullStateChange({ stateRevision: 8, gains: { iL: 1 } }), false);
  assert.equal(state.gains.iL, 4);
  assert.deepEqual(emitted, [{ id: "brnnckStateApplied", payload: 7 }]);
});

test("a patch from the page's own source raises the revision and changes nothing", () => {
  const { model, state } = setup();
  model.applyStatePatch({ stateRevision: 3, source: "ui", gains: { iL: 5 }, swap: true });
  assert.equal(state.gains.iL, 0);
  assert.equal(state.swap, false);
  assert.equal(model.appliedRevision(), 3);
});

test("patch values are clamped, non-numbers become 0 and unknown keys are ignored", () => {
  const { model, state } = setup();
  model.applyStatePatch({
    stateRevision: 1,
    gains: { iL: 99, iR: -99, iM: "x", bogus: 4 },
    trimIn: 30,
    ab: { activeSlot: "b" },
    nativeState: { anything: true },
  });
  assert.deepEqual([state.gains.iL, state.gains.iR, state.gains.iM], [24, -24, 0]);
  assert.equal(state.trimIn, 24);
  assert.equal(state.ab.activeSlot, "A");
  assert.equal("bogus" in state.gains, false);
});

test("the output row's link follows the input row's while grouped, and keeps what it showed while ungrouped", () => {
  const { model, state } = setup();
  model.applyStatePatch({ stateRevision: 1, links: { inLR: false } });
  assert.equal(model.displayLinkOn("outLR"), false);
  model.applyStatePatch({ stateRevision: 2, links: { inLR: true } });
  assert.equal(model.displayLinkOn("outLR"), true);
  model.applyStatePatch({ stateRevision: 3, ungroup: { stereo: true }, links: { outLR: false } });
  assert.equal(state.links.outLR, false);
  assert.equal(model.displayLinkOn("outLR"), true, "the ungrouped memory holds the last shown value");
  model.syncSharedLinkState("outLR", false);
  assert.equal(model.displayLinkOn("outLR"), false);
  assert.equal(state.links.inLR, true, "an ungrouped link changes alone");
});

test("a pair that is not working freezes the peer's row: gains read 0 dB, links off, trim frozen", () => {
  const { model, state, finished } = setup();
  model.applyStatePatch({ stateRevision: 1, gains: { oL: 6, iL: 3 }, links: { inLR: true } });
  model.applyConnectionState({ state: "recovering", role: "in", group: "A" });
  assert.deepEqual(finished, ["connection-freeze-transition"]);
  assert.equal(model.displayGainValue("oL"), 0);
  assert.equal(model.displayGainValue("iL"), 3);
  assert.equal(model.displayLinkOn("outLR"), false);
  assert.equal(model.isFrozenShadowTrimKey("trimOut"), true);
  assert.equal(model.isFrozenShadowTrimKey("trimIn"), false);
  model.applyConnectionState({ state: "paired", role: "in", group: "A" });
  assert.equal(model.displayGainValue("oL"), 6);
  assert.equal(model.hasValidPair(), true);
  assert.equal(state.groupIdx, 0);
  assert.equal(finished.length, 2);
});

test("connection values outside the known names fall back", () => {
  const { model, state } = setup();
  model.applyConnectionState({ state: "exploded", role: "sideways", group: "a" });
  assert.deepEqual([state.connectionState, state.role, state.group, state.groupIdx], ["solo", "unassigned", null, -1]);
  model.applyConnectionState("not an object");
  assert.equal(state.connectionState, "solo");
});

test("a full state after the first ends open drags and finishes interactions; the first never slides the order", () => {
  const s = setup();
  s.model.applyFullStateChange({ stateRevision: 1, swap: true });
  assert.deepEqual(s.finished, []);
  assert.equal(s.abandoned(), 1);
  assert.deepEqual(s.renders.at(-1), { animate: false });
  s.model.applyFullStateChange({ stateRevision: 2, swap: false });
  assert.deepEqual(s.finished, ["full-state-change"]);
  assert.equal(s.renders.at(-1).animate, true, "a later change of the stage order slides");
});

test("an armed animation flag animates a patch for 400 ms and then lapses", () => {
  const s = setup();
  s.model.armAnimation("history");
  s.model.applyStatePatch({ stateRevision: 1, gains: { iL: 1 } });
  assert.equal(s.renders.at(-1).animate, true);
  s.tick(401);
  s.model.applyStatePatch({ stateRevision: 2, gains: { iL: 2 } });
  assert.equal(s.renders.at(-1).animate, false);
});

test("a write reply is applied only when it is ok, names the parameter and carries a value", () => {
  const { model, state } = setup();
  assert.equal(model.applyCanonicalParamValue("gainInL", { ok: false, parameterId: "gainInL", value: 5 }), null);
  assert.equal(model.applyCanonicalParamValue("gainInL", { ok: true, parameterId: "gainInR", value: 5 }), null);
  assert.equal(model.applyCanonicalParamValue("gainInL", { ok: true, parameterId: "gainInL", value: 5 }), "gains");
  assert.equal(model.applyCanonicalParamValue("remTrim", { ok: true, parameterId: "remTrim", value: -3 }), "trim");
  assert.equal(
    model.applyCanonicalParamValue("stereoLink", { ok: true, parameterId: "stereoLink", value: 0 }),
    "links",
  );
  assert.deepEqual([state.gains.iL, state.trimOut, state.links.inLR, state.links.outLR], [5, -3, false, false]);
});
