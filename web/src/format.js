// Numbers as the faceplate shows them, and the geometry that turns values into knob frames and trim positions.

import { clampDb } from "./params.js";

/** Signed text with one decimal; a magnitude below 0.05 reads 0.0, never -0.0. @param {number} v */
export function formatSignedDb(v) {
  const n = Number.isFinite(v) ? v : 0;
  if (Math.abs(n) < 0.05) return "0.0";
  const text = n.toFixed(1);
  return n > 0 ? "+" + text : text;
}

const EDITOR_VALUE = /^[+-]?(?:\d+(?:\.\d{0,2})?|\.\d{1,2})$/;

/**
 * The inline editor's text as a value in dB, or null when it is not a plain decimal with at most two decimals.
 * @param {string} text
 */
export function parseEditorValue(text) {
  const trimmed = String(text).trim();
  if (!EDITOR_VALUE.test(trimmed)) return null;
  const n = Number(trimmed);
  return Number.isFinite(n) ? n : null;
}

const WHEEL_STEP_DB = 0.1;

/** A value one wheel notch on: up for a wheel turned away (negative deltaY), else down, on the 0.1 dB grid. */
export function wheelStep(/** @type {number} */ value, /** @type {number} */ deltaY) {
  return clampDb(Math.round((value + (deltaY < 0 ? WHEEL_STEP_DB : -WHEEL_STEP_DB)) * 10) / 10);
}

/** @param {number} v dB */
export function knobAngle(v) {
  return -135 + ((clampDb(v) / 24 + 1) / 2) * 270;
}

/** @param {number} v dB */
export function knobFrame(v) {
  const frame = Math.round(((knobAngle(v) + 135) / 270) * 126);
  return Math.min(126, Math.max(0, frame));
}

/** Background offsets of a frame in the 528 x 1056 atlas of 66 px cells, seen from 4 px inside the cell. @param {number} v */
export function knobFrameOffsets(v) {
  const frame = knobFrame(v);
  return { frame, x: (frame % 8) * -66 - 4, y: Math.floor(frame / 8) * -66 - 4 };
}

const TRIM_SCALE_PX = 156;
const TRIM_SCALE_TOP_PX = 39.5;
export const TRIM_MARK_DB = Object.freeze([24, 18, 12, 6, 0, -6, -12, -18, -24]);

/** Centre of a trim value within the trim box, in px from its top. @param {number} v */
export function trimCentre(v) {
  const p = Math.min(100, Math.max(0, 50 + (clampDb(v) / 24) * 50));
  return TRIM_SCALE_TOP_PX + ((100 - p) / 100) * TRIM_SCALE_PX;
}

/** @param {number} v */
export function trimCapTop(v) {
  return Math.round(trimCentre(v) - 8.5);
}

/** @param {number} markDb @param {number} v */
export function trimMarkUnderCap(markDb, v) {
  return Math.abs(trimCentre(markDb) - trimCentre(v)) < 13;
}

export const BRNNCK_DESIGN_WIDTH = 1266;
export const BRNNCK_DESIGN_HEIGHT = 366;

/** The faceplate scale for a window: the balanced scale when it leaves each edge within half a pixel, else the fit. */
export function faceplateScale(/** @type {number} */ w, /** @type {number} */ h) {
  const fit = Math.max(0.1, Math.min(w / BRNNCK_DESIGN_WIDTH, h / BRNNCK_DESIGN_HEIGHT));
  const balanced = Math.max(0.1, (w + h) / (BRNNCK_DESIGN_WIDTH + BRNNCK_DESIGN_HEIGHT));
  const edgeError = Math.max(
    Math.abs(BRNNCK_DESIGN_WIDTH * balanced - w),
    Math.abs(BRNNCK_DESIGN_HEIGHT * balanced - h),
  );
  return edgeError <= 0.51 ? balanced : fit;
}

/** The first device-pixel ratio: the start URL's dpr when it is a finite number above 0. @param {string} search */
export function dprFromQuery(search) {
  const raw = new URLSearchParams(search).get("dpr");
  if (raw === null || raw.trim() === "") return null;
  const n = Number(raw);
  return Number.isFinite(n) && n > 0 ? n : null;
}
