// The page's side of the host's keyboard: which text field has the focus, when the native side captures keys for an
// open overlay, the host's undo and redo shortcuts, the document-wide guards, and the controls kept out of the tab
// order.

import { BRIDGE_NATIVE_COMPLETE_EVENT_ID } from "./natives.js";
import { createKeyRouter } from "./keys.js";
import { $$, isTextField } from "./dom.js";

const BRIDGE_NATIVE_HOST_SHORTCUT_EVENT_ID = "brnnckNativeHostShortcut";

/**
 * @param {{invoke: (name: string, ...args: any[]) => Promise<any>,
 *   queue: ReturnType<typeof import("./queue.js").createWriteQueue>,
 *   timers: {setTimeout: (fn: () => void, ms: number) => any, clearTimeout: (id: any) => void},
 *   logError: (label: string, error: unknown) => void,
 *   logged: (p: Promise<unknown>, label: string) => Promise<unknown>,
 *   isOverlayOpen: () => boolean, faceplate: HTMLElement,
 *   listen: (id: string, fn: (payload: any) => void) => void, completeNativeCall: (payload: any) => void}} ctx
 */
export function createHostKeys(ctx) {
  const { invoke, queue, logged, faceplate } = ctx;
  let shiftHeld = false;

  /** @type {boolean | null} */
  let lastSentInputFocus = null;
  /** @param {boolean} focused */
  function brnnckSetInputFocus(focused) {
    if (lastSentInputFocus === focused) return;
    lastSentInputFocus = focused;
    logged(invoke("brnnckSetInputFocus", focused), "brnnckSetInputFocus");
  }

  /** @type {boolean | null} */
  let confirmedCapture = null;
  let captureInFlight = false;
  function brnnckSyncNativeKeyboardCapture() {
    const desired = ctx.isOverlayOpen();
    if (captureInFlight || confirmedCapture === desired) return;
    captureInFlight = true;
    let released = false;
    const release = () => {
      if (released) return;
      released = true;
      captureInFlight = false;
      if (confirmedCapture !== ctx.isOverlayOpen()) setTimeout(brnnckSyncNativeKeyboardCapture, 25);
    };
    setTimeout(release, 2000);
    invoke("brnnckSetKeyboardCapture", desired).then(
      () => {
        confirmedCapture = desired;
        release();
      },
      (e) => {
        confirmedCapture = null;
        ctx.logError("brnnckSetKeyboardCapture", e);
        release();
      },
    );
  }

  const keyRouter = createKeyRouter({
    invoke,
    finishActiveInteractions: (reason) => queue.finishActiveInteractions(reason),
    isOverlayOpen: ctx.isOverlayOpen,
    isTextField,
    isMenuAnchor: (target) => target instanceof Element && target.matches('[aria-haspopup="menu"]'),
    timers: ctx.timers,
    logError: ctx.logError,
  });

  /** @param {any} payload */
  function brnnckDispatchNativeHostShortcut(payload) {
    if (!payload || typeof payload !== "object") return;
    if (payload.phase === "cancel") {
      keyRouter.cancel("native-cycle-cancelled");
      return;
    }
    if (!["down", "up", "release"].includes(payload.phase) || !["KeyZ", "KeyY"].includes(payload.code)) return;
    const release = payload.phase === "release";
    const event = new KeyboardEvent(payload.phase === "down" ? "keydown" : "keyup", {
      bubbles: true,
      cancelable: true,
      code: payload.code,
      key: payload.code === "KeyZ" ? "z" : "y",
      ctrlKey: !release && Boolean(payload.control),
      shiftKey: !release && Boolean(payload.shift),
      altKey: !release && Boolean(payload.alt),
      repeat: payload.phase === "down" && Boolean(payload.repeat),
    });
    const target =
      document.activeElement && document.activeElement !== document.body ? document.activeElement : faceplate;
    (target ?? document.body).dispatchEvent(event);
  }

  function bindGlobalGuards() {
    document.addEventListener("contextmenu", (e) => e.preventDefault(), true);
    for (const type of ["dragstart", "dragenter", "dragover", "drop"]) {
      document.addEventListener(type, (e) => e.preventDefault(), true);
    }
    document.addEventListener(
      "wheel",
      (e) => {
        if (e.ctrlKey || e.metaKey) e.preventDefault();
      },
      { capture: true, passive: false },
    );
    document.addEventListener(
      "selectstart",
      (e) => {
        if (!isTextField(e.target)) e.preventDefault();
      },
      true,
    );
    window.addEventListener(
      "keydown",
      (e) => {
        if (e.key === "Shift") shiftHeld = true;
      },
      true,
    );
    window.addEventListener(
      "keyup",
      (e) => {
        if (e.key === "Shift") shiftHeld = false;
      },
      true,
    );
    document.addEventListener("keydown", (e) => keyRouter.onKeyDown(e), true);
    document.addEventListener("keyup", (e) => keyRouter.onKeyUp(e), true);
    ctx.listen(BRIDGE_NATIVE_HOST_SHORTCUT_EVENT_ID, brnnckDispatchNativeHostShortcut);
    document.addEventListener("focusin", (e) => brnnckSetInputFocus(isTextField(e.target)), true);
    document.addEventListener(
      "focusout",
      () => requestAnimationFrame(() => brnnckSetInputFocus(isTextField(document.activeElement))),
      true,
    );
    window.addEventListener("blur", () => {
      shiftHeld = false;
      keyRouter.clearOverlaySpace();
      keyRouter.cancel("window-blur");
      logged(queue.finishActiveInteractions("window-blur"), "window-blur");
      brnnckSetInputFocus(false);
    });
    document.addEventListener("visibilitychange", () => {
      if (!document.hidden) return;
      shiftHeld = false;
      keyRouter.clearOverlaySpace();
      keyRouter.cancel("document-hidden");
      logged(queue.finishActiveInteractions("document-hidden"), "document-hidden");
    });
    ctx.listen(BRIDGE_NATIVE_COMPLETE_EVENT_ID, ctx.completeNativeCall);
  }

  return {
    setInputFocus: brnnckSetInputFocus,
    syncKeyboardCapture: brnnckSyncNativeKeyboardCapture,
    bindGlobalGuards,
    isShiftHeld: () => shiftHeld,
  };
}

/**
 * Takes the buttons and controls under `scope` out of the tab order and out of dragging; a mouse press on a button
 * leaves no focus on it. The dialog keeps its own tab order.
 * @param {ParentNode} [scope]
 */
export function removeTabStops(scope = document) {
  for (const b of $$("button", scope)) {
    if (b.closest(".modal")) continue;
    b.setAttribute("tabindex", "-1");
    if (!b.dataset.focusGuard) {
      b.dataset.focusGuard = "1";
      b.addEventListener("mousedown", (e) => e.preventDefault());
      b.addEventListener("click", () => {
        if (document.activeElement === b) b.blur();
      });
    }
  }
  for (const node of $$(
    '.knob, .trim, .trim-rail, .trim-cap, [role="button"], [role="slider"], [role="menuitem"], [role="option"]',
    scope,
  )) {
    if (!node.closest(".modal")) node.setAttribute("tabindex", "-1");
  }
  for (const node of $$("img, svg, canvas, .faceplate, .knob, .knob-col, button", scope)) {
    node.setAttribute("draggable", "false");
  }
}
