// The eight gain knobs and their value labels: drawn from the knob atlas, dragged at 0.06 dB a pixel (a tenth of
// that with Shift), wheeled in 0.1 dB steps, and moved with their partner while a link is on.

import { $$, isTextField, setText, toggleClass } from "./dom.js";
import { VALUE_ANIMATION_MS } from "./state.js";
import { BRIDGE_PARAM_UNDO_NAMES, GAIN_KEYS, GAIN_LINK, GAIN_PARTNER, clampDb } from "./params.js";
import { formatSignedDb, knobAngle, knobFrameOffsets, wheelStep } from "./format.js";
import { BRIDGE_KNOB_LABELS, animate, get, setDbSliderAria } from "./controls.js";

const KNOB_DRAG_DB_PER_PX = 0.06;

/**
 * @param {{queue: ReturnType<typeof import("./queue.js").createWriteQueue>,
 *   model: ReturnType<typeof import("./state.js").createStateModel>, now: () => number,
 *   logged: (p: Promise<unknown>, label: string) => Promise<unknown>,
 *   isFrozenKey: (key: string) => boolean, paramOf: (key: string) => string, gestureId: (kind: string) => string,
 *   trace: (event: string, parameterId: string, value: number, fields: Record<string, unknown>) => void,
 *   announce: (message: string) => void, markDirty: () => void, refreshHistory: () => Promise<unknown>,
 *   isShiftHeld: () => boolean, setInputFocus: (focused: boolean) => void,
 *   resetOnCtrlClick: (event: MouseEvent, key: string) => boolean, editValue: (label: HTMLElement, key: string) => void}} ctx
 */
export function createKnobs(ctx) {
  const { queue, model, logged } = ctx;
  const state = model.state;

  const knobs = new Map($$(".knob").map((k) => [/** @type {string} */ (k.dataset.key), k]));
  const knobValues = new Map($$(".knob-value").map((k) => [/** @type {string} */ (k.dataset.key), k]));
  /** @type {Map<string, {angle: number, target: number, frame: number | null, targetAt: number}>} */
  const knobAnimations = new Map();
  /** @type {Set<string>} */
  const draggingKnobs = new Set();

  /** @param {HTMLElement} knob @param {number} angle @param {number} value */
  function drawKnobAt(knob, angle, value) {
    const clamped = Math.min(135, Math.max(-135, angle));
    const v = ((clamped + 135) / 270) * 48 - 24;
    const { x, y } = knobFrameOffsets(v);
    knob.style.setProperty("--knob-frame-x", x + "px");
    knob.style.setProperty("--knob-frame-y", y + "px");
    knob.style.setProperty("--knob-angle", clamped.toFixed(3) + "deg");
    void value;
  }

  /** @param {string} key */
  function bridgeDrawKnob(key) {
    const knob = knobs.get(key);
    if (!knob) return;
    const value = model.displayGainValue(key);
    const frozen = model.isFrozenShadowGainKey(key);
    toggleClass(knob, "idle", Math.abs(value) < 0.05);
    toggleClass(knob, "frozen", frozen);
    setDbSliderAria(knob, get(BRIDGE_KNOB_LABELS, key), value, frozen);
    const label = knobValues.get(key);
    if (label && !label.classList.contains("editing")) setText(label, formatSignedDb(value));
    return value;
  }

  /** @param {string} key @param {{animate?: boolean, durationMs?: number}} options */
  function renderKnob(key, options = {}) {
    const knob = knobs.get(key);
    if (!knob) return;
    const value = /** @type {number} */ (bridgeDrawKnob(key));
    const target = knobAngle(value);
    let anim = knobAnimations.get(key);
    if (!anim) {
      anim = { angle: target, target, frame: null, targetAt: 0 };
      knobAnimations.set(key, anim);
    }
    const duration = options.durationMs ?? VALUE_ANIMATION_MS;
    if (!options.animate || draggingKnobs.has(key) || duration <= 0) {
      if (anim.frame !== null) cancelAnimationFrame(anim.frame);
      anim.frame = null;
      anim.angle = anim.target = target;
      drawKnobAt(knob, target, value);
      return;
    }
    const t = ctx.now();
    if (anim.frame !== null && t - anim.targetAt < 30 && Math.abs(anim.target - target) < 0.01) return;
    if (anim.frame === null && Math.abs(anim.angle - target) < 0.001) {
      drawKnobAt(knob, target, value);
      return;
    }
    if (anim.frame !== null) cancelAnimationFrame(anim.frame);
    const a = /** @type {NonNullable<typeof anim>} */ (anim);
    a.target = target;
    a.targetAt = t;
    animate(a, a.angle, target, t, duration, (angle) => {
      a.angle = angle;
      drawKnobAt(knob, angle, value);
    });
  }

  /** @param {{animate?: boolean, durationMs?: number}} [options] */
  function renderAllKnobs(options = { animate: true }) {
    for (const key of GAIN_KEYS) renderKnob(key, options);
  }

  /** @param {string} key */
  function linkedKeys(key) {
    const partner = get(GAIN_PARTNER, key);
    return model.displayLinkOn(get(GAIN_LINK, key)) ? [key, partner] : [key];
  }

  /**
   * @param {string} controlKey
   * @param {number} value
   * @param {{reset?: boolean, animate?: boolean}} [options]
   */
  async function bridgeCommitLinkedKnobChange(controlKey, value, options = {}) {
    if (!GAIN_KEYS.includes(controlKey) || ctx.isFrozenKey(controlKey)) {
      renderAllKnobs({ animate: false });
      return;
    }
    const keys = linkedKeys(controlKey);
    const gains = /** @type {Record<string, number>} */ (state.gains);
    const delta = clampDb(value) - clampDb(gains[controlKey]);
    if (!options.reset && Math.abs(delta) < 1e-6) return;
    if (options.reset && keys.every((k) => Math.abs(gains[k]) < 1e-6)) return;
    const announce = () => {
      const v = gains[controlKey];
      ctx.announce(get(BRIDGE_KNOB_LABELS, controlKey) + " " + formatSignedDb(v) + " dB");
    };
    const render = { animate: Boolean(options.animate), durationMs: VALUE_ANIMATION_MS };
    if (options.reset) {
      await queue.runAfterStableInteraction("stable-action:knobReset", async () => {
        await queue.beginNewUndoTransaction("Reset " + get(BRIDGE_PARAM_UNDO_NAMES, ctx.paramOf(controlKey)));
        for (const k of keys) gains[k] = 0;
        renderAllKnobs(render);
        ctx.markDirty();
        announce();
        await Promise.all(keys.map((k) => queue.resetParamToZero(ctx.paramOf(k), { render })));
        ctx.refreshHistory();
      });
      return;
    }
    // Each gain's begin, write and end go on its own chain at once: a lost answer to one call must not keep the
    // others from being sent, or the host would be left in a gesture that never ends.
    for (const k of keys) logged(queue.beginGesture(ctx.paramOf(k)), "beginGesture");
    const writes = keys.map((k) => {
      gains[k] = clampDb(gains[k] + delta);
      return queue.setParam(ctx.paramOf(k), gains[k], { render });
    });
    for (const k of keys) logged(queue.endGesture(ctx.paramOf(k)), "endGesture");
    renderAllKnobs(render);
    ctx.markDirty();
    announce();
    await Promise.all(writes);
  }

  /** @type {null | (() => void)} */
  let endCurrentKnobDrag = null;

  /** @param {HTMLElement} knob */
  function attachKnob(knob) {
    const key = /** @type {string} */ (knob.dataset.key);
    knob.addEventListener("mousedown", (event) => {
      if (ctx.resetOnCtrlClick(event, key)) return;
      if (event.button !== 0) return;
      if (ctx.isFrozenKey(key)) {
        renderAllKnobs({ animate: false });
        return;
      }
      startKnobDrag(key, knob, event.clientY);
      event.preventDefault();
    });
    knob.addEventListener(
      "touchstart",
      (event) => {
        if (ctx.isFrozenKey(key) || event.touches.length !== 1) return;
        startKnobDrag(key, knob, event.touches[0].clientY);
        event.preventDefault();
      },
      { passive: false },
    );
    knob.addEventListener(
      "wheel",
      (event) => {
        if (ctx.isFrozenKey(key) || Math.abs(event.deltaY) < 0.01) return;
        event.preventDefault();
        const gains = /** @type {Record<string, number>} */ (state.gains);
        const next = wheelStep(gains[key], event.deltaY);
        logged(bridgeCommitLinkedKnobChange(key, next, { animate: false }), "knobWheel");
      },
      { passive: false },
    );
    knob.addEventListener("dblclick", () => {
      if (ctx.isFrozenKey(key)) return;
      const label = knobValues.get(key);
      if (label) ctx.editValue(label, key);
    });
  }

  /** @param {string} key @param {HTMLElement} knob @param {number} startY */
  function startKnobDrag(key, knob, startY) {
    if (endCurrentKnobDrag) endCurrentKnobDrag();
    const focused = document.activeElement;
    if (isTextField(focused)) /** @type {HTMLElement} */ (focused).blur();
    ctx.setInputFocus(false);
    knob.setAttribute("tabindex", "-1");
    knob.focus({ preventScroll: true });
    const keys = linkedKeys(key);
    const gains = /** @type {Record<string, number>} */ (state.gains);
    for (const k of keys) renderKnob(k, { animate: false });
    const startValue = gains[key];
    const partner = get(GAIN_PARTNER, key);
    const partnerOffset = gains[partner] - startValue;
    const linked = keys.length === 2;
    const id = ctx.gestureId("knob");
    const params = keys.map(ctx.paramOf);
    let ended = false;
    for (const p of params) queue.dragGestures.set(p, id);
    for (const k of keys) draggingKnobs.add(k);
    knob.classList.add("active", "dragging");
    const partnerKnob = linked ? knobs.get(partner) : null;
    partnerKnob?.classList.add("active-partner");
    for (const p of params) logged(queue.beginGesture(p), "beginGesture");
    ctx.trace("js.knob.gesture_start", params[0], startValue, { gestureId: id, controlKey: key, linked });

    /** @param {number} y @param {boolean} shift */
    const move = (y, shift) => {
      const dy = startY - y;
      const ratio = KNOB_DRAG_DB_PER_PX * (shift || ctx.isShiftHeld() ? 0.1 : 1);
      const v = clampDb(startValue + dy * ratio);
      gains[key] = v;
      queue.setParamDuringDrag(ctx.paramOf(key), v);
      ctx.trace("js.knob.mousemove", ctx.paramOf(key), v, { gestureId: id, controlKey: key, dy, ratio });
      if (linked) {
        const pv = clampDb(v + partnerOffset);
        gains[partner] = pv;
        queue.setParamDuringDrag(ctx.paramOf(partner), pv);
        ctx.trace("js.knob.mousemove_partner", ctx.paramOf(partner), pv, { gestureId: id, controlKey: partner });
      }
      ctx.markDirty();
      renderAllKnobs({ animate: false });
    };
    const finish = () => {
      if (ended) return;
      ended = true;
      queue.unregisterFinisher(finisher);
      knob.classList.remove("active", "dragging");
      partnerKnob?.classList.remove("active-partner");
      for (const k of keys) draggingKnobs.delete(k);
      const flushes = params.map((p) =>
        queue.flushDragParam(p, "gesture-end").then(() => queue.endGesture(p).catch(() => null)),
      );
      for (const p of params) queue.dragGestures.delete(p);
      ctx.trace("js.knob.gesture_end", params[0], gains[key], { gestureId: id, controlKey: key });
      window.removeEventListener("mousemove", onMouseMove, true);
      window.removeEventListener("mouseup", onUp, true);
      document.documentElement.removeEventListener("mouseleave", onUp);
      window.removeEventListener("touchmove", onTouchMove, true);
      window.removeEventListener("touchend", onUp, true);
      window.removeEventListener("touchcancel", onUp, true);
      if (endCurrentKnobDrag === finish) endCurrentKnobDrag = null;
      return Promise.all(flushes);
    };
    const finisher = () => finish();
    /** @param {MouseEvent} e */
    const onMouseMove = (e) => {
      if ((e.buttons & 1) === 0) {
        finish();
        return;
      }
      move(e.clientY, e.shiftKey);
    };
    /** @param {TouchEvent} e */
    const onTouchMove = (e) => {
      if (e.touches.length > 0) move(e.touches[0].clientY, false);
      e.preventDefault();
    };
    const onUp = () => {
      finish();
    };
    queue.registerFinisher(finisher);
    endCurrentKnobDrag = finish;
    window.addEventListener("mousemove", onMouseMove, true);
    window.addEventListener("mouseup", onUp, true);
    document.documentElement.addEventListener("mouseleave", onUp);
    window.addEventListener("touchmove", onTouchMove, { capture: true, passive: false });
    window.addEventListener("touchend", onUp, true);
    window.addEventListener("touchcancel", onUp, true);
  }

  /** @param {HTMLElement} label */
  function attachValueLabel(label) {
    const key = /** @type {string} */ (label.dataset.key);
    let swallowClick = false;
    label.addEventListener("mousedown", (e) => {
      if (ctx.resetOnCtrlClick(e, key)) {
        swallowClick = true;
        window.addEventListener("mouseup", () => setTimeout(() => (swallowClick = false), 0), {
          once: true,
          capture: true,
        });
      }
    });
    label.addEventListener("click", (e) => {
      if (swallowClick) {
        e.preventDefault();
        e.stopPropagation();
        return;
      }
      if (!label.classList.contains("editing")) ctx.editValue(label, key);
    });
    label.addEventListener(
      "wheel",
      (e) => {
        if (label.classList.contains("editing") || ctx.isFrozenKey(key) || Math.abs(e.deltaY) < 0.01) return;
        e.preventDefault();
        const gains = /** @type {Record<string, number>} */ (state.gains);
        const next = wheelStep(gains[key], e.deltaY);
        logged(bridgeCommitLinkedKnobChange(key, next, { animate: false }), "valueWheel");
      },
      { passive: false },
    );
  }

  return {
    renderAll: renderAllKnobs,
    draw: bridgeDrawKnob,
    commit: bridgeCommitLinkedKnobChange,
    attach: () => {
      for (const knob of knobs.values()) attachKnob(knob);
    },
    attachValueLabels: () => {
      for (const label of knobValues.values()) attachValueLabel(label);
    },
  };
}
