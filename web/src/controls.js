// What the knobs and the trims share: their spoken names, the value animation and the slider's accessible values.

import { GAIN_MAX_DB, GAIN_MIN_DB } from "./params.js";
import { formatSignedDb } from "./format.js";
import { setAttr } from "./dom.js";

/** A record's entry under a key the type checker cannot narrow. @param {Record<string, any>} o @param {string} k */
export const get = (o, k) => o[k];

export const BRIDGE_KNOB_LABELS = {
  iL: "Input Left Gain",
  iR: "Input Right Gain",
  iM: "Input Mid Gain",
  iS: "Input Side Gain",
  oL: "Output Left Gain",
  oR: "Output Right Gain",
  oM: "Output Mid Gain",
  oS: "Output Side Gain",
  trimIn: "Input Trim",
  trimOut: "Output Trim",
};

/** A value animation's progress: eases out past the target by a little and settles on it at 1. @param {number} p */
function settleEase(p) {
  return p >= 1 ? 1 : 1 + 2.1 * Math.pow(p - 1, 3) + 1.1 * Math.pow(p - 1, 2);
}

/**
 * Moves from `from` to `to` over `durationMs` counted from `began`, drawing one value a frame and landing exactly on
 * `to`. The frame in flight is kept in `anim.frame`, null once landed, so that a caller can cancel it.
 * @param {{frame: number | null}} anim @param {number} from @param {number} to @param {number} began
 * @param {number} durationMs @param {(value: number) => void} draw
 */
export function animate(anim, from, to, began, durationMs, draw) {
  const step = () => {
    const p = Math.min(1, (performance.now() - began) / durationMs);
    draw(p >= 1 ? to : from + (to - from) * settleEase(p));
    anim.frame = p >= 1 ? null : requestAnimationFrame(step);
  };
  anim.frame = requestAnimationFrame(step);
}

/**
 * A gain slider's accessible name, range, value and frozen mark.
 * @param {HTMLElement} slider @param {string} label @param {number} value dB @param {boolean} frozen
 */
export function setDbSliderAria(slider, label, value, frozen) {
  setAttr(slider, "aria-label", label);
  setAttr(slider, "aria-valuemin", String(GAIN_MIN_DB));
  setAttr(slider, "aria-valuemax", String(GAIN_MAX_DB));
  setAttr(slider, "aria-valuenow", value.toFixed(1));
  setAttr(slider, "aria-valuetext", formatSignedDb(value) + " dB");
  if (frozen) setAttr(slider, "aria-disabled", "true");
  else slider.removeAttribute("aria-disabled");
}
