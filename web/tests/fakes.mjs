// A manual clock and timer set for driving deadlines and coalescing without waiting.
export function createFakeTimers() {
  let now = 0;
  let nextId = 1;
  /** @type {Map<number, {at: number, fn: () => void}>} */
  const pending = new Map();
  return {
    now: () => now,
    setTimeout: (/** @type {() => void} */ fn, /** @type {number} */ ms) => {
      const id = nextId++;
      pending.set(id, { at: now + Math.max(0, ms), fn });
      return id;
    },
    clearTimeout: (/** @type {any} */ id) => {
      pending.delete(id);
    },
    /** Moves the clock forward, running every timer that falls due, in order. @param {number} ms */
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...pending.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        pending.delete(due[0]);
        now = due[1].at;
        due[1].fn();
      }
      now = end;
    },
    pendingCount: () => pending.size,
  };
}

/** Lets every queued promise callback run. */
export async function settle() {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

/**
 * A scripted native side: records calls and answers each one through a handler (a promise that never settles stands
 * for a lost completion).
 * @param {Record<string, (...args: any[]) => any>} [handlers]
 */
export function createNatives(handlers = {}) {
  /** @type {Array<{name: string, args: any[]}>} */
  const calls = [];
  /** @type {Array<{name: string, args: any[], resolve: (v: any) => void, reject: (e: any) => void}>} */
  const held = [];
  /** @param {string} name @param {...any} args */
  const invoke = (name, ...args) => {
    calls.push({ name, args });
    const handler = handlers[name];
    if (handler === undefined) return Promise.resolve({ ok: true });
    if (handler === null) {
      return new Promise((resolve, reject) => held.push({ name, args, resolve, reject }));
    }
    try {
      return Promise.resolve(handler(...args));
    } catch (error) {
      return Promise.reject(error);
    }
  };
  return { invoke, calls, held, names: () => calls.map((c) => c.name) };
}
