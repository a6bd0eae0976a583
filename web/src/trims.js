// The two trims: a cap on a rail, dragged at 0.1 dB a pixel (0.01 dB with Shift) or wheeled in 0.1 dB steps, and drawn
// over the scale's marks.

import { $$, setText, toggleClass } from "./dom.js";
import { VALUE_ANIMATION_MS } from "./state.js";
import { clampDb } from "./params.js";
import { formatSignedDb, trimCapTop, trimMarkUnderCap, wheelStep } from "./format.js";
import { BRIDGE_KNOB_LABELS, animate, get, setDbSliderAria } from "./controls.js";

const TRIM_DRAG_DB_PER_PX = 0.1;

/**
 * @param {{queue: ReturnType<typeof import("./queue.js").createWriteQueue>,
 *   model: ReturnType<typeof import("./state.js").createStateModel>, now: () => number,
 *   logged: (p: Promise<unknown>, label: string) => Promise<unknown>,
 *   isFrozenKey: (key: string) => boolean, paramOf: (key: string) => string, gestureId: (kind: string) => string,
 *   trace: (event: string, parameterId: string, value: number, fields: Record<string, unknown>) => void,
 *   announce: (message: string) => void, markDirty: () => void, refreshHistory: () => Promise<unknown>,
 *   isShiftHeld: () => boolean, resetOnCtrlClick: (event: MouseEvent, key: string) => boolean,
 *   editValue: (label: HTMLElement, key: string) => void}} ctx
 */
export function createTrims(ctx) {
  const { queue, model, logged } = ctx;
  const state = model.state;

  const trims = new Map($$(".trim").map((t) => [/** @type {string} */ (t.dataset.key), t]));
  /** @type {Map<string, {value: number, target: number, frame: number | null, targetAt: number}>} */
  const trimAnimations = new Map();
  /** @type {Set<string>} */
  const draggingTrims = new Set();

  /** @param {string} key @param {number} v */
  function bridgeDrawLayoutTrim(key, v) {
    const box = trims.get(key);
    if (!box) return;
    const cap = /** @type {HTMLElement} */ (box.querySelector(".trim-cap"));
    cap.style.top = trimCapTop(v) + "px";
    for (const mark of $$(".trim-mark", box)) {
      const db = Number(mark.dataset.db);
      toggleClass(mark, "under-cap", trimMarkUnderCap(db, v));
    }
    const atZero = Math.abs(v) < 0.05;
    toggleClass(cap, "at-zero", atZero);
    if (!cap.classList.contains("editing")) setText(cap, formatSignedDb(v));
  }

  /** @param {string} key @param {{animate?: boolean, durationMs?: number}} [options] */
  function bridgeRenderTrim(key, options = {}) {
    const box = trims.get(key);
    if (!box) return;
    const frozen = model.isFrozenShadowTrimKey(key);
    const v = key === "trimIn" ? state.trimIn : state.trimOut;
    toggleClass(box, "frozen", frozen);
    setDbSliderAria(box, get(BRIDGE_KNOB_LABELS, key), v, frozen);
    let anim = trimAnimations.get(key);
    if (!anim) {
      anim = { value: v, target: v, frame: null, targetAt: 0 };
      trimAnimations.set(key, anim);
    }
    const a = anim;
    const duration = options.durationMs ?? VALUE_ANIMATION_MS;
    const t = ctx.now();
    const jump = () => {
      if (a.frame !== null) cancelAnimationFrame(a.frame);
      a.frame = null;
      a.value = a.target = v;
      a.targetAt = t;
      bridgeDrawLayoutTrim(key, v);
    };
    if (!options.animate || draggingTrims.has(key) || duration <= 0) return jump();
    if (a.frame !== null && Math.abs(a.target - v) < 0.01) return;
    if (t - a.targetAt < 30) return jump();
    if (a.frame !== null) cancelAnimationFrame(a.frame);
    a.target = v;
    a.targetAt = t;
    animate(a, a.value, v, t, duration, (value) => {
      a.value = value;
      bridgeDrawLayoutTrim(key, value);
    });
  }

  /** @param {string} key @param {number} value @param {{reset?: boolean, animate?: boolean, durationMs?: number}} [options] */
  async function bridgeCommitTrimChange(key, value, options = {}) {
    if ((key !== "trimIn" && key !== "trimOut") || ctx.isFrozenKey(key)) {
      bridgeRenderTrim("trimIn", { animate: false });
      bridgeRenderTrim("trimOut", { animate: false });
      return;
    }
    const next = options.reset ? 0 : clampDb(value);
    if (Math.abs(next - state[key]) < 1e-6) return;
    const parameterId = ctx.paramOf(key);
    const name = get(BRIDGE_KNOB_LABELS, key);
    if (options.reset) {
      await queue.runAfterStableInteraction("stable-action:trimReset", async () => {
        await queue.beginNewUndoTransaction("Reset Trim");
        state[key] = 0;
        bridgeRenderTrim(key, { animate: true });
        ctx.markDirty();
        ctx.announce(name + " " + formatSignedDb(0) + " dB");
        await queue.resetParamToZero(parameterId);
        ctx.refreshHistory();
      });
      return;
    }
    logged(queue.beginGesture(parameterId), "beginGesture");
    state[key] = next;
    bridgeRenderTrim(key, { animate: Boolean(options.animate), durationMs: options.durationMs });
    const write = queue.setParam(parameterId, next);
    logged(queue.endGesture(parameterId), "endGesture");
    ctx.markDirty();
    ctx.announce(name + " " + formatSignedDb(next) + " dB");
    await write;
  }

  /** @param {HTMLElement} box */
  function attachTrim(box) {
    const key = /** @type {"trimIn" | "trimOut"} */ (box.dataset.key);
    const cap = /** @type {HTMLElement} */ (box.querySelector(".trim-cap"));
    const rail = /** @type {HTMLElement} */ (box.querySelector(".trim-rail"));
    /** @param {MouseEvent} event */
    const press = (event) => {
      if (event.button !== 0) return;
      if (ctx.resetOnCtrlClick(event, key)) return;
      if (ctx.isFrozenKey(key) || cap.classList.contains("editing")) return;
      event.preventDefault();
      event.stopPropagation();
      box.classList.add("dragging");
      const pressY = event.clientY;
      let lastY = pressY;
      let value = state[key];
      let started = false;
      let ended = false;
      const parameterId = ctx.paramOf(key);
      /** @param {MouseEvent} e */
      const onMove = (e) => {
        if ((e.buttons & 1) === 0) {
          finish();
          return;
        }
        if (!started) {
          if (Math.abs(e.clientY - pressY) < 2) return;
          started = true;
          draggingTrims.add(key);
          queue.dragGestures.set(parameterId, ctx.gestureId("layout-trim"));
          logged(queue.beginGesture(parameterId), "beginGesture");
          ctx.trace("js.trim.gesture_start", parameterId, value, { controlKey: key });
        }
        const rate = e.shiftKey || ctx.isShiftHeld() ? 0.01 : TRIM_DRAG_DB_PER_PX;
        value = clampDb(value + (lastY - e.clientY) * rate);
        lastY = e.clientY;
        state[key] = value;
        bridgeRenderTrim(key, { animate: false });
        queue.setParamDuringDrag(parameterId, value);
        ctx.trace("js.trim.mousemove", parameterId, value, { controlKey: key });
        ctx.markDirty();
      };
      const finish = () => {
        if (ended) return;
        ended = true;
        queue.unregisterFinisher(finish);
        box.classList.remove("dragging");
        window.removeEventListener("mousemove", onMove, true);
        window.removeEventListener("mouseup", finish, true);
        if (!started) return;
        draggingTrims.delete(key);
        queue.dragGestures.delete(parameterId);
        ctx.trace("js.trim.gesture_end", parameterId, value, { controlKey: key });
        return queue
          .flushDragParam(parameterId, "gesture-end")
          .then(() => queue.endGesture(parameterId).catch(() => null));
      };
      queue.registerFinisher(finish);
      window.addEventListener("mousemove", onMove, true);
      window.addEventListener("mouseup", finish, true);
    };
    rail.addEventListener("mousedown", press);
    cap.addEventListener("mousedown", press);
    cap.addEventListener("dblclick", () => {
      if (!ctx.isFrozenKey(key)) ctx.editValue(cap, key);
    });
    box.addEventListener(
      "wheel",
      (e) => {
        if (ctx.isFrozenKey(key) || cap.classList.contains("editing") || Math.abs(e.deltaY) < 0.01) return;
        e.preventDefault();
        const next = wheelStep(state[key], e.deltaY);
        logged(bridgeCommitTrimChange(key, next, { animate: false }), "trimWheel");
      },
      { passive: false },
    );
  }

  return {
    render: bridgeRenderTrim,
    commit: bridgeCommitTrimChange,
    attach: () => {
      for (const box of trims.values()) attachTrim(box);
    },
  };
}
