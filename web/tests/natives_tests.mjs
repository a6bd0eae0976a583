import { test } from "node:test";
import assert from "node:assert/strict";
import { createNativeClient, BRIDGE_NATIVE_CALL_TIMEOUT_MS } from "../src/natives.js";
import { createFakeTimers, settle } from "./fakes.mjs";

function backendRecorder() {
  /** @type {any[]} */
  const sent = [];
  return {
    sent,
    addEventListener() {},
    emitEvent: (/** @type {string} */ id, /** @type {any} */ p) => sent.push({ id, p }),
  };
}

test("a call is sent as an invoke event with its id and resolves with the matching completion", async () => {
  const timers = createFakeTimers();
  const backend = backendRecorder();
  const client = createNativeClient(backend, timers);
  const first = client.invoke("setParameterValue", "gainInL", 0.5, "ui");
  const second = client.invoke("getPresetState");
  assert.deepEqual(backend.sent[0], {
    id: "__juce__invoke",
    p: { name: "setParameterValue", params: ["gainInL", 0.5, "ui"], resultId: 0 },
  });
  assert.equal(backend.sent[1].p.resultId, 1);
  client.complete({ promiseId: 1, result: { items: [] } });
  client.complete({ promiseId: 0, result: { ok: true } });
  client.complete({ promiseId: 0, result: "late duplicate" });
  client.complete({ promiseId: 99, result: "unknown" });
  assert.deepEqual(await first, { ok: true });
  assert.deepEqual(await second, { items: [] });
  assert.equal(timers.pendingCount(), 0, "a completed call leaves no deadline behind");
});

test("a call without a completion rejects at its deadline, and a completion after it is ignored", async () => {
  const timers = createFakeTimers();
  const client = createNativeClient(backendRecorder(), timers);
  const call = client.invoke("menuGetAboutInfo");
  let outcome = null;
  call.then(
    () => (outcome = "resolved"),
    (e) => (outcome = e.message),
  );
  timers.advance(BRIDGE_NATIVE_CALL_TIMEOUT_MS - 1);
  await settle();
  assert.equal(outcome, null);
  timers.advance(1);
  await settle();
  assert.equal(outcome, "brnnck bridge timeout: menuGetAboutInfo");
  client.complete({ promiseId: 0, result: {} });
  assert.equal(client.pendingCount(), 0);
});

test("calls that wait on a file dialog or the browser have no deadline", async () => {
  const timers = createFakeTimers();
  const client = createNativeClient(backendRecorder(), timers);
  for (const name of ["menuSavePresetAs", "menuLoadPresetFromDisk", "menuOpenOfficialLink"]) client.invoke(name);
  timers.advance(10 * BRIDGE_NATIVE_CALL_TIMEOUT_MS);
  await settle();
  assert.equal(client.pendingCount(), 3);
  client.complete({ promiseId: 0, result: { ok: true } });
  assert.equal(client.pendingCount(), 2);
});
