import { test } from "node:test";
import assert from "node:assert/strict";
import { createWriteQueue } from "../src/queue.js";
import { createFakeTimers, createNatives, settle } from "./fakes.mjs";

/** @param {Record<string, any>} [handlers] */
function setup(handlers) {
  const timers = createFakeTimers();
  const natives = createNatives(handlers);
  /** @type {any[]} */
  const applied = [];
  /** @type {any[]} */
  const errors = [];
  let remote = false;
  const queue = createWriteQueue({
    invoke: natives.invoke,
    now: timers.now,
    timers,
    isApplyingRemote: () => remote,
    logError: (label, error) => errors.push({ label, error }),
    applyCanonical: (id, reply) => applied.push({ id, reply }),
  });
  return { timers, natives, queue, applied, errors, setRemote: (/** @type {boolean} */ v) => (remote = v) };
}

test("drag moves within the coalescing window send one write with the newest value, flushed before the gesture ends", async () => {
  const { timers, natives, queue } = setup();
  queue.beginGesture("gainInL");
  queue.setParamDuringDrag("gainInL", 1);
  timers.advance(1);
  queue.setParamDuringDrag("gainInL", 2);
  timers.advance(1);
  queue.setParamDuringDrag("gainInL", 3);
  timers.advance(1);
  queue.setParamDuringDrag("gainInL", 4);
  await settle();
  const writes = () => natives.calls.filter((c) => c.name === "setParameterValue").map((c) => c.args[1]);
  assert.deepEqual(writes(), [25 / 48], "the first move goes out at once");
  timers.advance(2);
  await settle();
  assert.deepEqual(writes(), [25 / 48, 28 / 48], "moves 2 to 4 fold into one write 5 ms after the first");
  queue.setParamDuringDrag("gainInL", 5);
  await queue.flushDragParam("gainInL", "gesture-end");
  await queue.endGesture("gainInL");
  assert.deepEqual(natives.names(), [
    "beginGesture",
    "setParameterValue",
    "setParameterValue",
    "setParameterValue",
    "endGesture",
  ]);
  assert.equal(natives.calls[3].args[1], 29 / 48);
});

test("a write still waiting in its chain when a newer one arrives is answered superseded and never sent", async () => {
  const { natives, queue, applied } = setup({ beginGesture: null });
  queue.beginGesture("trim");
  const older = queue.setParam("trim", 3);
  const newer = queue.setParam("trim", 6);
  await settle();
  natives.held[0].resolve(true);
  assert.deepEqual(await older, { ok: false, parameterId: "trim", error: "superseded" });
  await newer;
  const sent = natives.calls.filter((c) => c.name === "setParameterValue");
  assert.deepEqual(sent, [{ name: "setParameterValue", args: ["trim", 30 / 48, "ui"] }]);
  assert.equal(applied.length, 1);
});

test("a reply that arrives after a newer request is returned but not applied", async () => {
  const { natives, queue, applied } = setup({ setParameterValue: null });
  const first = queue.setParam("gainOutS", 1);
  await settle();
  queue.setParam("gainOutS", 2);
  natives.held[0].resolve({ ok: true, parameterId: "gainOutS", value: 1 });
  assert.deepEqual(await first, { ok: true, parameterId: "gainOutS", value: 1 });
  assert.equal(applied.length, 0);
});

test("values are sent normalised: dB clamped onto 0..1, switches as 1 or 0, unknown IDs as 0", async () => {
  const { natives, queue } = setup();
  const cases = [
    ["gainInL", 0, 0.5],
    ["remTrim", 99, 1],
    ["trim", "not a number", 0.5],
    ["gainInR", -30, 0],
    ["swapChannels", true, 1],
    ["bypass", false, 0],
    ["somethingElse", 12, 0],
  ];
  for (const [id, value] of cases) await queue.setParam(/** @type {string} */ (id), value);
  assert.deepEqual(
    natives.calls.map((c) => [c.args[0], c.args[1]]),
    cases.map(([id, , sent]) => [id, sent]),
  );
});

test("a failed write makes the next stable boundary fail once, so that action is dropped and the next one runs", async () => {
  const { queue, errors } = setup({
    setParameterValue: () => {
      throw new Error("native write failed");
    },
  });
  await queue.setParam("gainInM", 1).catch(() => {});
  let ran = 0;
  await assert.rejects(
    queue.runAfterStableInteraction("stable-action:swap", () => ran++),
    /brnnck interaction drain failed: stable-action:swap/,
  );
  assert.equal(ran, 0);
  await queue.runAfterStableInteraction("stable-action:swap", () => ran++);
  assert.equal(ran, 1);
  assert.deepEqual(
    errors.map((e) => e.label),
    ["setParameterValue", "finishInteraction"],
  );
});

test("finishing runs the registered finishers in order and waits for the chains they fill", async () => {
  const { natives, queue } = setup({ endGesture: null });
  /** @type {string[]} */
  const order = [];
  const finisher = async (/** @type {string} */ reason) => {
    order.push("first:" + reason);
    queue.endGesture("gainInS");
  };
  queue.registerFinisher(finisher);
  queue.registerFinisher(() => order.push("second"));
  let done = false;
  const finishing = queue.finishActiveInteractions().then(() => (done = true));
  await settle();
  assert.deepEqual(order, ["first:external-state-change", "second"]);
  assert.equal(done, false, "the boundary waits for the gesture end still in flight");
  natives.held[0].resolve(true);
  await finishing;
  assert.equal(done, true);
});

test("while remote state is applied, writes, resets, gestures and undo names are dropped", async () => {
  const { natives, queue, setRemote } = setup();
  setRemote(true);
  assert.equal(await queue.setParam("gainInL", 1), null);
  assert.equal(await queue.resetParamToZero("gainInL"), null);
  assert.equal(await queue.beginGesture("gainInL"), null);
  queue.setParamDuringDrag("gainInL", 2);
  await queue.beginNewUndoTransaction("Link inLR");
  assert.deepEqual(natives.calls, []);
});

test("an undo name opens its transaction after the queues drain and before the write it belongs to", async () => {
  const { natives, queue } = setup();
  await queue.resetParamToZero("gainInL", { undoTransactionName: "Reset Gain In L" });
  assert.deepEqual(natives.calls, [
    { name: "brnnckBeginNewUndoTransaction", args: ["Reset Gain In L"] },
    { name: "resetParameterToZero", args: ["gainInL"] },
  ]);
});
