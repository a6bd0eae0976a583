// Level arithmetic of the meters: conversions, sums, wrap-safe counters and readout text.

const METER_MIN_DB = -60;
const METER_MAX_DB = 6;
export const METER_CLIP_DB = -0.1;
export const METER_SEGMENTS_DB = Object.freeze([6, 3, 0, -3, -6, -9, -12, -18, -24, -30, -36, -42, -48, -60]);
export const METER_READOUT_REPAINT_MS = 250;
export const METER_STALE_MS = 500;
export const METER_RELEASE_DB_PER_S = Object.freeze({ peak: 24, rms: 18 });

/** @param {unknown} a linear amplitude */
export function linearToDb(a) {
  const n = Number(a);
  if (typeof a !== "number" || Number.isNaN(n) || n <= 0) return -Infinity;
  if (n === Infinity) return Infinity;
  return 20 * Math.log10(n);
}

/** @param {number} db */
export function displayDb(db) {
  if (db === -Infinity || Number.isNaN(db)) return METER_MIN_DB;
  if (db === Infinity) return METER_MAX_DB;
  return Math.min(METER_MAX_DB, Math.max(METER_MIN_DB, db));
}

/** @param {number} db */
export function readoutText(db) {
  const d = displayDb(db);
  if (Math.abs(d) < 0.05) return "0.0";
  return (d > 0 ? "+" : "") + d.toFixed(1);
}

/** @param {number} l @param {number} r */
export function sumPeak(l, r) {
  return Math.max(l, r);
}

/** The energy mean of two RMS levels in dB. @param {number} l @param {number} r */
export function sumRms(l, r) {
  if (l === -Infinity && r === -Infinity) return -Infinity;
  return 10 * Math.log10((Math.pow(10, l / 10) + Math.pow(10, r / 10)) / 2);
}

/** Whether a 32-bit counter moved forward, across a wrap too; 0 and an unchanged value never advance. */
export function counterAdvanced(/** @type {unknown} */ next, /** @type {unknown} */ previous) {
  const n = Number(next) >>> 0;
  const p = Number(previous) >>> 0;
  if (n === 0 || n === p) return false;
  if (p === 0) return true;
  return (n - p) >>> 0 < 0x80000000;
}

/**
 * A readout split so the figures align on the last integer digit: sign and leading digits, last digit, decimals.
 * @param {string} text
 * @returns {[string, string, string] | null}
 */
export function splitReadout(text) {
  const m = /^([+-]?\d*)(\d)(\.\d+)$/.exec(text);
  return m ? [m[1], m[2], m[3]] : null;
}

/** Whether a segment is lit at a display level. @param {number} d @param {number} threshold */
export function segmentLit(d, threshold) {
  return d > -59.95 && d >= threshold - 0.05;
}
