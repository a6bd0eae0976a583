// Keys the host should see leave the page as host shortcut cycles: the key is taken on key down, pending
// interactions are finished, and the native side is asked to complete it (Ctrl+Z / Ctrl+Y there become the
// plug-in's own undo and redo; other keys go to the host's window). Text fields and open overlays keep their keys.

export const HOST_CYCLE_DEADLINE_MS = 5000;

const CHARACTER_CODES = new Set([
  ..."ABCDEFGHIJKLMNOPQRSTUVWXYZ".split("").map((c) => "Key" + c),
  ..."0123456789".split("").map((d) => "Digit" + d),
  ..."0123456789".split("").map((d) => "Numpad" + d),
  "Semicolon",
  "Equal",
  "Comma",
  "Minus",
  "Period",
  "Slash",
  "Backquote",
  "BracketLeft",
  "Backslash",
  "BracketRight",
  "Quote",
  "IntlBackslash",
  "NumpadAdd",
  "NumpadSubtract",
  "NumpadMultiply",
  "NumpadDivide",
  "NumpadDecimal",
  "NumpadComma",
]);
const NAVIGATION_CODES = new Set([
  "Enter",
  "NumpadEnter",
  "Escape",
  "Tab",
  "Backspace",
  "Insert",
  "Delete",
  "ArrowLeft",
  "ArrowRight",
  "ArrowUp",
  "ArrowDown",
  "Home",
  "End",
  "PageUp",
  "PageDown",
]);
const FUNCTION_CODES = new Set(Array.from({ length: 24 }, (_, i) => "F" + (i + 1)));
const MODIFIERS = new Set(["Shift", "Control", "Alt", "AltGraph", "Meta", "OS"]);

/** @param {string} code */
function isForwardedCode(code) {
  return CHARACTER_CODES.has(code) || NAVIGATION_CODES.has(code) || FUNCTION_CODES.has(code) || code === "Space";
}

/** @param {{key?: string, code?: string}} event */
function isModifierKey(event) {
  const code = event.code ?? "";
  return (
    MODIFIERS.has(event.key ?? "") ||
    MODIFIERS.has(code) ||
    MODIFIERS.has(code.replace(/(Left|Right)$/, "")) ||
    /^(Shift|Control|Alt|Meta|OS)(Left|Right)$/.test(code)
  );
}

/**
 * @typedef {object} KeyEventLike
 * @property {string} [key]
 * @property {string} [code]
 * @property {boolean} [ctrlKey]
 * @property {boolean} [shiftKey]
 * @property {boolean} [altKey]
 * @property {boolean} [metaKey]
 * @property {boolean} [repeat]
 * @property {boolean} [isComposing]
 * @property {boolean} [defaultPrevented]
 * @property {number} [keyCode]
 * @property {any} [target]
 * @property {(key: string) => boolean} [getModifierState]
 * @property {() => void} [preventDefault]
 * @property {() => void} [stopPropagation]
 * @property {() => void} [stopImmediatePropagation]
 */

/** @param {KeyEventLike} e */
function isSystemChord(e) {
  const code = e.code ?? "";
  if (e.metaKey) return true;
  if (e.getModifierState?.("AltGraph")) return true;
  if (e.altKey && ["F4", "Tab", "Escape", "Space"].includes(code)) return true;
  if (e.ctrlKey && code === "Escape") return true;
  if (e.ctrlKey && e.altKey && code === "Delete") return true;
  return false;
}

/** @param {KeyEventLike} e */
function isPlainSpace(e) {
  return e.code === "Space" && !e.ctrlKey && !e.shiftKey && !e.altKey && !e.metaKey;
}

/** @param {KeyEventLike} e */
function consume(e) {
  e.preventDefault?.();
  e.stopPropagation?.();
  e.stopImmediatePropagation?.();
}

/**
 * @typedef {object} KeyRouterContext
 * @property {(name: string, ...args: any[]) => Promise<any>} invoke
 * @property {(reason: string) => Promise<unknown>} finishActiveInteractions
 * @property {() => boolean} isOverlayOpen
 * @property {(target: any) => boolean} isTextField
 * @property {(target: any) => boolean} [isMenuAnchor] a focused control that opens a menu with Enter or ArrowDown
 * @property {import("./natives.js").Timers} timers
 * @property {(label: string, error: unknown) => void} logError
 */

const MENU_OPENING_CODES = new Set(["Enter", "NumpadEnter", "ArrowDown"]);

/** @param {KeyRouterContext} ctx */
export function createKeyRouter(ctx) {
  /** The keyboard's way into the menus stays with the page. @param {KeyEventLike} e */
  const opensMenu = (e) =>
    MENU_OPENING_CODES.has(e.code ?? "") &&
    !e.ctrlKey &&
    !e.altKey &&
    !e.shiftKey &&
    !e.metaKey &&
    (ctx.isMenuAnchor?.(e.target) ?? false);

  let nextCycleId = 1;
  /** @type {null | {id: number, code: string, control: boolean, shift: boolean, alt: boolean, primaryReleased: boolean,
   *   cancelled: string | null, forwarding: boolean, timer: any, drained: Promise<boolean>}} */
  let cycle = null;
  let overlaySpace = false;

  /** @param {NonNullable<typeof cycle>} c */
  function end(c) {
    if (c.timer !== null) ctx.timers.clearTimeout(c.timer);
    c.timer = null;
    if (cycle === c) cycle = null;
  }

  /** @param {string} reason */
  function cancel(reason) {
    if (!cycle) return;
    const c = cycle;
    c.cancelled = reason;
    end(c);
  }

  /** @param {KeyEventLike} e @param {string} reason */
  function begin(e, reason) {
    const drained = ctx.finishActiveInteractions(reason).then(
      () => true,
      (error) => {
        ctx.logError("hostShortcutDrain", error);
        return false;
      },
    );
    const c = {
      id: nextCycleId++,
      code: e.code ?? "",
      control: Boolean(e.ctrlKey),
      shift: Boolean(e.shiftKey),
      alt: Boolean(e.altKey),
      primaryReleased: false,
      cancelled: /** @type {string | null} */ (null),
      forwarding: false,
      timer: /** @type {any} */ (null),
      drained,
    };
    // The deadline stays armed while the native side completes the key, so a completion that never returns
    // still ends the cycle.
    c.timer = ctx.timers.setTimeout(() => {
      if (cycle === c) {
        c.cancelled = "release-timeout";
        c.timer = null;
        cycle = null;
      }
    }, HOST_CYCLE_DEADLINE_MS);
    cycle = c;
    return c;
  }

  /** @param {KeyEventLike} e */
  async function complete(e) {
    const c = cycle;
    if (!c || c.cancelled) return false;
    if (e.code === c.code) c.primaryReleased = true;
    const heldModifier = (c.control && e.ctrlKey) || (c.shift && e.shiftKey) || (c.alt && e.altKey);
    if (!c.primaryReleased && heldModifier) return false;
    if (!c.primaryReleased) return false;
    if (c.forwarding) return false;
    c.forwarding = true;
    try {
      const drained = await c.drained;
      if (!drained || c.cancelled || cycle !== c) return false;
      const answer = await ctx.invoke("brnnckCompleteHostShortcutCycle", c.code, c.control, c.shift, c.alt);
      if (answer !== true) {
        ctx.logError("hostShortcutCompletion", new Error("native host shortcut completion rejected"));
        return false;
      }
      return true;
    } catch (error) {
      ctx.logError("hostShortcutCompletion", error);
      return false;
    } finally {
      end(c);
    }
  }

  /** @param {KeyEventLike} e */
  function onKeyDown(e) {
    // A key an earlier handler of the page took (Escape closing a menu) is not the host's either.
    if (e.defaultPrevented) return;
    if (ctx.isTextField(e.target)) return;
    if (opensMenu(e)) return;
    if (isModifierKey(e) || e.isComposing || e.key === "Dead" || e.keyCode === 229) return;
    if (isSystemChord(e)) return;
    if (ctx.isOverlayOpen()) {
      if (isPlainSpace(e)) {
        overlaySpace = true;
        e.preventDefault?.();
      }
      return;
    }
    const code = e.code ?? "";
    if (!isPlainSpace(e) && !isForwardedCode(code)) return;
    consume(e);
    if (e.repeat) return;
    if (cycle) {
      if (cycle.code !== code) cancel("competing-primary-key");
      return;
    }
    begin(e, isPlainSpace(e) ? "host-space-cycle" : "host-shortcut-cycle");
    // Forward at once, with the real modifiers still held, so the host sees the chord.
    return complete({ code, ctrlKey: false, shiftKey: false, altKey: false });
  }

  /** @param {KeyEventLike} e */
  function onKeyUp(e) {
    if (cycle && (e.code === cycle.code || isModifierKey(e))) {
      consume(e);
      complete(e);
      return;
    }
    if (e.code === "Space" && overlaySpace) {
      overlaySpace = false;
      consume(e);
      return;
    }
    if (ctx.isTextField(e.target)) return;
    if (ctx.isOverlayOpen() && !isModifierKey(e)) e.preventDefault?.();
  }

  return {
    onKeyDown,
    onKeyUp,
    complete,
    cancel,
    clearOverlaySpace: () => {
      overlaySpace = false;
    },
    current: () => cycle,
  };
}
