// The twenty parameters the faceplate shows, the control keys that stand for them and their undo names.

export const BRIDGE_SOURCE_UI = "ui";

export const BRIDGE_CONTROL_TO_PARAM = Object.freeze({
  iL: "gainInL",
  iR: "gainInR",
  iM: "gainInM",
  iS: "gainInS",
  oL: "gainOutL",
  oR: "gainOutR",
  oM: "gainOutM",
  oS: "gainOutS",
  inLR: "stereoLink",
  outLR: "remStereoLink",
  inMS: "midSideLink",
  outMS: "remMidSideLink",
  ungroupStereo: "stereoUngroup",
  ungroupMs: "midSideUngroup",
  bypassStereo: "bypassStereoChain",
  bypassMs: "bypassMidSideChain",
  bypass: "bypass",
  swap: "swapChannels",
  trimIn: "trim",
  trimOut: "remTrim",
});

export const GAIN_KEYS = Object.freeze(["iL", "iR", "iM", "iS", "oL", "oR", "oM", "oS"]);
export const LINK_KEYS = Object.freeze(["inLR", "outLR", "inMS", "outMS"]);

const CONTINUOUS_PARAMS = Object.freeze([
  "gainInL",
  "gainInR",
  "gainInM",
  "gainInS",
  "gainOutL",
  "gainOutR",
  "gainOutM",
  "gainOutS",
  "trim",
  "remTrim",
]);
const SWITCH_PARAMS = Object.freeze([
  "stereoLink",
  "remStereoLink",
  "midSideLink",
  "remMidSideLink",
  "stereoUngroup",
  "midSideUngroup",
  "bypass",
  "bypassStereoChain",
  "bypassMidSideChain",
  "swapChannels",
]);

export const BRIDGE_PARAM_UNDO_NAMES = Object.freeze({
  gainInL: "Gain In L",
  gainInR: "Gain In R",
  gainInM: "Gain In M",
  gainInS: "Gain In S",
  gainOutL: "Gain Out L",
  gainOutR: "Gain Out R",
  gainOutM: "Gain Out M",
  gainOutS: "Gain Out S",
  trim: "Trim",
  remTrim: "Trim",
  stereoLink: "Stereo Link",
  remStereoLink: "Stereo Link",
  midSideLink: "M/S Link",
  remMidSideLink: "M/S Link",
  stereoUngroup: "Stereo Ungroup",
  midSideUngroup: "M/S Ungroup",
  bypass: "Bypass",
  bypassStereoChain: "Bypass Stereo Chain",
  bypassMidSideChain: "Bypass M/S Chain",
  swapChannels: "Swap Channels",
});

export const GAIN_MIN_DB = -24;
export const GAIN_MAX_DB = 24;

/** @param {unknown} v */
export function clampDb(v) {
  const n = Number(v);
  if (!Number.isFinite(n)) return 0;
  return Math.min(GAIN_MAX_DB, Math.max(GAIN_MIN_DB, n));
}

/**
 * The value the native side takes: dB normalised onto 0..1 for the continuous parameters, 1 or 0 for switches.
 * @param {string} parameterId
 * @param {unknown} value
 */
export function normaliseParamValue(parameterId, value) {
  if (CONTINUOUS_PARAMS.includes(parameterId)) return (clampDb(value) + 24) / 48;
  if (SWITCH_PARAMS.includes(parameterId)) return value ? 1 : 0;
  return 0;
}

/** Partner of a gain key: the other channel of the same row and stage. */
export const GAIN_PARTNER = Object.freeze({
  iL: "iR",
  iR: "iL",
  iM: "iS",
  iS: "iM",
  oL: "oR",
  oR: "oL",
  oM: "oS",
  oS: "oM",
});

/** Link key of each gain key. */
export const GAIN_LINK = Object.freeze({
  iL: "inLR",
  iR: "inLR",
  oL: "outLR",
  oR: "outLR",
  iM: "inMS",
  iS: "inMS",
  oM: "outMS",
  oS: "outMS",
});
