// The parameter write machinery: one ordered call chain per parameter, drag writes folded to one every few
// milliseconds, gestures on the same chain as the writes, and the stable boundary that a discrete action waits for.

import { BRIDGE_SOURCE_UI, normaliseParamValue } from "./params.js";

const BRIDGE_DRAG_WRITE_COALESCE_MS = 5;
const GLOBAL_KEY = "__global__";

/**
 * @typedef {object} QueueContext
 * @property {(name: string, ...args: any[]) => Promise<any>} invoke
 * @property {() => number} now monotonic milliseconds
 * @property {import("./natives.js").Timers} timers
 * @property {() => boolean} isApplyingRemote
 * @property {(label: string, error: unknown) => void} logError
 * @property {(parameterId: string, reply: any, options: any) => void} applyCanonical
 * @property {(eventName: string, parameterId: string, value: number, fields: Record<string, unknown>) => void} [trace]
 */

/** @param {unknown[]} errors @param {string} message */
function aggregate(errors, message) {
  const error = new Error(message);
  /** @type {any} */ (error).errors = errors;
  return error;
}

/** @param {QueueContext} ctx */
export function createWriteQueue(ctx) {
  /** @type {Map<string, Promise<any>>} */
  const bridgeParamCallQueues = new Map();
  /** @type {Map<string, unknown>} */
  const bridgeParamCallFailures = new Map();
  /** @type {Map<string, number>} */
  const bridgeLatestParamRequestSequence = new Map();
  /** @type {Map<string, {value: number, options: any, timer: any, queuedAt: number, updates: number}>} */
  const bridgePendingDragParamWrites = new Map();
  /** @type {Map<string, number>} */
  const bridgeLastDragParamWriteAt = new Map();
  /** @type {Map<string, string>} */
  const bridgeActiveDragGestureIds = new Map();
  /** @type {Set<(reason: string) => any>} */
  const bridgeActiveInteractionFinishers = new Set();

  const trace = ctx.trace ?? (() => {});

  /**
   * @template T
   * @param {string | null | undefined} parameterId
   * @param {() => Promise<T> | T} task
   * @returns {Promise<T>}
   */
  function enqueue(parameterId, task) {
    const key = parameterId || GLOBAL_KEY;
    const previous = bridgeParamCallQueues.get(key) ?? Promise.resolve();
    const link = previous.then(
      () => task(),
      () => task(),
    );
    const guarded = link.then(
      (value) => value,
      (error) => {
        bridgeParamCallFailures.set(key, error);
        throw error;
      },
    );
    bridgeParamCallQueues.set(key, guarded);
    const settle = () => {
      if (bridgeParamCallQueues.get(key) === guarded) bridgeParamCallQueues.delete(key);
    };
    guarded.then(settle, settle);
    return guarded;
  }

  async function drain() {
    /** @type {unknown[]} */
    const seen = [];
    const tails = [...bridgeParamCallQueues.values()];
    await Promise.all(
      tails.map((tail) =>
        tail.catch((error) => {
          seen.push(error);
        }),
      ),
    );
    const failures = [...bridgeParamCallFailures.values()];
    bridgeParamCallFailures.clear();
    for (const error of seen) if (!failures.includes(error)) failures.unshift(error);
    if (failures.length > 0) throw aggregate(failures, "brnnck parameter queue did not reach a stable boundary");
  }

  /** @param {(reason: string) => any} finisher */
  function registerFinisher(finisher) {
    bridgeActiveInteractionFinishers.add(finisher);
  }
  /** @param {(reason: string) => any} finisher */
  function unregisterFinisher(finisher) {
    bridgeActiveInteractionFinishers.delete(finisher);
  }

  async function finishActiveInteractions(reason = "external-state-change") {
    /** @type {unknown[]} */
    const failures = [];
    for (const finisher of [...bridgeActiveInteractionFinishers]) {
      try {
        await finisher(reason);
      } catch (error) {
        failures.push(error);
      }
    }
    try {
      await drain();
    } catch (error) {
      failures.push(error);
    }
    if (failures.length > 0) {
      const error = aggregate(failures, "brnnck interaction drain failed: " + reason);
      ctx.logError("finishInteraction", error);
      throw error;
    }
  }

  /**
   * @template T
   * @param {string} reason
   * @param {() => Promise<T> | T} action
   */
  async function runAfterStableInteraction(reason, action) {
    await finishActiveInteractions(reason);
    return action();
  }

  /** @param {string} name */
  async function beginNewUndoTransaction(name) {
    if (!name || ctx.isApplyingRemote()) return;
    try {
      await drain();
      await ctx.invoke("brnnckBeginNewUndoTransaction", name);
    } catch (error) {
      ctx.logError("brnnckBeginNewUndoTransaction", error);
      throw error;
    }
  }

  /**
   * @template T
   * @param {string | undefined} name
   * @param {() => Promise<T> | T} task
   */
  async function runAfterOptionalUndoTransaction(name, task) {
    if (name) await beginNewUndoTransaction(name);
    return task();
  }

  /** @param {string} parameterId */
  function nextSequence(parameterId) {
    const sequence = (bridgeLatestParamRequestSequence.get(parameterId) ?? 0) + 1;
    bridgeLatestParamRequestSequence.set(parameterId, sequence);
    return sequence;
  }

  /**
   * @param {string} parameterId
   * @param {string} nativeName
   * @param {any[]} args
   * @param {any} options
   */
  function sequencedCall(parameterId, nativeName, args, options) {
    const sequence = nextSequence(parameterId);
    const isNewest = () => bridgeLatestParamRequestSequence.get(parameterId) === sequence;
    return enqueue(parameterId, async () => {
      if (!isNewest()) return { ok: false, parameterId, error: "superseded" };
      try {
        // Inside its own chain the write cannot wait for a drain (the drain would wait for this very task).
        if (options?.undoTransactionName && !ctx.isApplyingRemote()) {
          await ctx.invoke("brnnckBeginNewUndoTransaction", options.undoTransactionName);
        }
        const reply = await ctx.invoke(nativeName, ...args);
        if (isNewest()) ctx.applyCanonical(parameterId, reply, options);
        return reply;
      } catch (error) {
        ctx.logError(nativeName, error);
        throw error;
      }
    });
  }

  /**
   * @param {string} parameterId
   * @param {unknown} value
   * @param {any} [options]
   */
  function setParam(parameterId, value, options = {}) {
    if (!parameterId || ctx.isApplyingRemote()) return Promise.resolve(null);
    const normalised = normaliseParamValue(parameterId, value);
    return sequencedCall(parameterId, "setParameterValue", [parameterId, normalised, BRIDGE_SOURCE_UI], options);
  }

  /** @param {string} parameterId @param {any} [options] */
  function resetParamToZero(parameterId, options = {}) {
    if (!parameterId || ctx.isApplyingRemote()) return Promise.resolve(null);
    return sequencedCall(parameterId, "resetParameterToZero", [parameterId], options);
  }

  /**
   * @param {string} parameterId
   * @param {string} reason
   */
  function flushDragParam(parameterId, reason = "manual") {
    const pending = bridgePendingDragParamWrites.get(parameterId);
    if (!pending) return Promise.resolve(null);
    bridgePendingDragParamWrites.delete(parameterId);
    if (pending.timer !== null) ctx.timers.clearTimeout(pending.timer);
    bridgeLastDragParamWriteAt.set(parameterId, ctx.now());
    trace("js.drag.flush", parameterId, pending.value, { reason, updates: pending.updates });
    return setParam(parameterId, pending.value, pending.options).catch(() => null);
  }

  /**
   * @param {string} parameterId
   * @param {number} value
   * @param {any} [options]
   */
  function setParamDuringDrag(parameterId, value, options = {}) {
    if (!parameterId || ctx.isApplyingRemote()) return;
    let pending = bridgePendingDragParamWrites.get(parameterId);
    if (pending) {
      pending.value = value;
      pending.options = options;
      pending.updates += 1;
      trace("js.drag.queue_update", parameterId, value, { updates: pending.updates });
    } else {
      pending = { value, options, timer: null, queuedAt: ctx.now(), updates: 1 };
      bridgePendingDragParamWrites.set(parameterId, pending);
      trace("js.drag.queue", parameterId, value, { updates: 1 });
    }
    if (pending.timer !== null) return;
    const last = bridgeLastDragParamWriteAt.get(parameterId);
    const wait = last === undefined ? 0 : Math.max(0, BRIDGE_DRAG_WRITE_COALESCE_MS - (ctx.now() - last));
    if (wait <= 0) {
      flushDragParam(parameterId, "coalesce");
      return;
    }
    pending.timer = ctx.timers.setTimeout(() => {
      const current = bridgePendingDragParamWrites.get(parameterId);
      if (current) current.timer = null;
      flushDragParam(parameterId, "timer");
    }, wait);
  }

  /** @param {string} nativeName @param {string} parameterId */
  function gesture(nativeName, parameterId) {
    if (!parameterId || ctx.isApplyingRemote()) return Promise.resolve(null);
    return enqueue(parameterId, async () => {
      try {
        return await ctx.invoke(nativeName, parameterId, BRIDGE_SOURCE_UI);
      } catch (error) {
        ctx.logError(nativeName, error);
        throw error;
      }
    });
  }

  /** Drops every waiting drag write and ends every pointer gesture still open: a full state replaces what they held. */
  function abandonDrags() {
    for (const [parameterId, pending] of bridgePendingDragParamWrites) {
      if (pending.timer !== null) ctx.timers.clearTimeout(pending.timer);
      bridgePendingDragParamWrites.delete(parameterId);
    }
    for (const parameterId of [...bridgeActiveDragGestureIds.keys()]) {
      bridgeActiveDragGestureIds.delete(parameterId);
      gesture("endGesture", parameterId).catch(() => {});
    }
  }

  return {
    enqueue,
    drain,
    registerFinisher,
    unregisterFinisher,
    finishActiveInteractions,
    runAfterStableInteraction,
    beginNewUndoTransaction,
    runAfterOptionalUndoTransaction,
    setParam,
    setParamDuringDrag,
    flushDragParam,
    resetParamToZero,
    beginGesture: (/** @type {string} */ id) => gesture("beginGesture", id),
    endGesture: (/** @type {string} */ id) => gesture("endGesture", id),
    abandonDrags,
    dragGestures: bridgeActiveDragGestureIds,
    hasPendingDrag: (/** @type {string} */ id) => bridgePendingDragParamWrites.has(id),
  };
}
