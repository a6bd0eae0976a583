// The client side of the native-function protocol: each call is an "__juce__invoke" event with a result id, answered
// by one "__juce__complete" event. A completion can be lost for good while the view is hidden, so every call but the
// ones that wait on a file dialog or the browser has a deadline.

export const BRIDGE_NATIVE_CALL_TIMEOUT_MS = 20000;
const BRIDGE_UNBOUNDED_NATIVE_CALLS = Object.freeze([
  "menuSavePresetAs",
  "menuLoadPresetFromDisk",
  "menuOpenOfficialLink",
]);
const BRIDGE_NATIVE_INVOKE_EVENT_ID = "__juce__invoke";
export const BRIDGE_NATIVE_COMPLETE_EVENT_ID = "__juce__complete";

/**
 * @typedef {object} Backend
 * @property {(eventId: string, listener: (payload: any) => void) => unknown} addEventListener
 * @property {(eventId: string, payload: any) => void} emitEvent
 */

/**
 * @typedef {object} Timers
 * @property {(fn: () => void, ms: number) => any} setTimeout
 * @property {(id: any) => void} clearTimeout
 */

/** @type {Timers} */
const realTimers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (id) => globalThis.clearTimeout(id),
};

/**
 * @param {Backend | null} backend
 * @param {Timers} [timers]
 */
export function createNativeClient(backend, timers = realTimers) {
  let nextCallId = 0;
  /** @type {Map<number, {resolve: (v: any) => void, reject: (e: any) => void, timer: any}>} */
  const pending = new Map();

  /** @param {any} payload */
  function complete(payload) {
    if (!payload || typeof payload !== "object") return;
    const id = Number(payload.promiseId);
    const entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    if (entry.timer !== null) timers.clearTimeout(entry.timer);
    entry.resolve(payload.result);
  }

  /**
   * @param {string} name
   * @param {...any} args
   * @returns {Promise<any>}
   */
  function invoke(name, ...args) {
    const id = nextCallId++;
    return new Promise((resolve, reject) => {
      let timer = null;
      if (!BRIDGE_UNBOUNDED_NATIVE_CALLS.includes(name)) {
        timer = timers.setTimeout(() => {
          if (!pending.has(id)) return;
          pending.delete(id);
          reject(new Error("brnnck bridge timeout: " + name));
        }, BRIDGE_NATIVE_CALL_TIMEOUT_MS);
      }
      pending.set(id, { resolve, reject, timer });
      if (!backend) {
        // Without a native side no answer can come; the deadline ends the call like a lost completion.
        return;
      }
      try {
        backend.emitEvent(BRIDGE_NATIVE_INVOKE_EVENT_ID, { name, params: args, resultId: id });
      } catch (error) {
        pending.delete(id);
        if (timer !== null) timers.clearTimeout(timer);
        reject(error);
      }
    });
  }

  return { invoke, complete, pendingCount: () => pending.size };
}
