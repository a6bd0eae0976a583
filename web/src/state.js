// The page's mirror of the plug-in: parameters, A/B slot and link connection, the revision gate that orders what the
// native side sends, and the rules that freeze the peer instance's controls while the pair is not working.

import { GAIN_KEYS, LINK_KEYS, clampDb, BRIDGE_CONTROL_TO_PARAM } from "./params.js";

const CONNECTION_STATES = Object.freeze([
  "paired",
  "solo",
  "recovering",
  "dormant",
  "lost",
  "group_full",
  "sr_mismatch",
  "block_mismatch",
]);
const ROLES = ["in", "out", "unassigned"];
const ANIMATION_FLAG_MS = 400;
export const VALUE_ANIMATION_MS = 200;

function createDefaultState() {
  return {
    gains: { iL: 0, iR: 0, iM: 0, iS: 0, oL: 0, oR: 0, oM: 0, oS: 0 },
    links: { inLR: true, outLR: true, inMS: false, outMS: false },
    ungroup: { stereo: false, ms: false },
    bypass: { stereo: false, ms: false, global: false },
    swap: false,
    ab: { activeSlot: "A" },
    connectionState: "solo",
    connectionMessage: "",
    role: "unassigned",
    /** @type {string | null} */
    group: null,
    groupIdx: -1,
    /** @type {Array<{group: string, peerCount: number, hasWaiting: boolean}> | null} */
    groupOccupancy: null,
    trimIn: 0,
    trimOut: 0,
    /** @type {string | null} */
    lastConnectionStateForHighlights: null,
    /** @type {string | null} */
    lastRoleForHighlights: null,
  };
}

/** @typedef {ReturnType<typeof createDefaultState>} PageState */

/** @param {string} linkKey */
function stageOfLink(linkKey) {
  return linkKey === "inLR" || linkKey === "outLR" ? "stereo" : "ms";
}

/**
 * @typedef {object} StateHooks
 * @property {(reason: string) => Promise<unknown>} finishActiveInteractions
 * @property {() => void} abandonDrags
 * @property {(eventId: string, payload: unknown) => void} emit
 * @property {(options: {animate: boolean, durationMs?: number}) => void} render
 * @property {(preset: any) => void} applyPreset
 * @property {(enabled: boolean) => void} setCaptureEnabled
 * @property {(change: {frozenChanged: boolean, identityChanged: boolean}) => void} connectionApplied
 * @property {() => number} now
 */

/** @param {StateHooks} hooks */
export function createStateModel(hooks) {
  const state = createDefaultState();
  let bridgeAppliedStateRevision = 0;
  /** @type {Record<string, boolean | null>} */
  const bridgeUngroupedLinkMemory = { inLR: null, outLR: null, inMS: null, outMS: null };
  const flags = { history: 0, ab: 0, programmatic: 0 };
  let applyingRemote = false;

  /** @param {"history" | "ab" | "programmatic"} name */
  function armAnimation(name) {
    flags[name] = hooks.now() + ANIMATION_FLAG_MS;
  }
  function anyAnimationFlag() {
    const t = hooks.now();
    return flags.history > t || flags.ab > t || flags.programmatic > t;
  }

  /** @param {any} payload */
  function acceptRevision(payload) {
    const revision = Number(payload?.stateRevision);
    if (!Number.isSafeInteger(revision) || revision <= 0) return false;
    if (revision <= bridgeAppliedStateRevision) return false;
    bridgeAppliedStateRevision = revision;
    return true;
  }

  /** @param {string} linkKey @param {boolean} on */
  function syncSharedLinkState(linkKey, on) {
    const stage = stageOfLink(linkKey);
    if (state.ungroup[stage]) {
      state.links[/** @type {keyof PageState["links"]} */ (linkKey)] = on;
      bridgeUngroupedLinkMemory[linkKey] = on;
      return;
    }
    if (stage === "stereo") state.links.inLR = state.links.outLR = on;
    else state.links.inMS = state.links.outMS = on;
  }

  function reconcileGroupedLinkFamilies() {
    if (!state.ungroup.stereo) state.links.outLR = state.links.inLR;
    if (!state.ungroup.ms) state.links.outMS = state.links.inMS;
  }

  function hasFrozenShadowControls() {
    return !["paired", "solo"].includes(state.connectionState) && (state.role === "in" || state.role === "out");
  }
  /** @param {string} key */
  function isFrozenShadowGainKey(key) {
    if (!hasFrozenShadowControls()) return false;
    return state.role === "in" ? key.startsWith("o") : key.startsWith("i");
  }
  /** @param {string} key */
  function isFrozenShadowLinkKey(key) {
    if (!hasFrozenShadowControls()) return false;
    return state.role === "in" ? key.startsWith("out") : key.startsWith("in");
  }
  /** @param {string} key */
  function isFrozenShadowTrimKey(key) {
    if (!hasFrozenShadowControls()) return false;
    return state.role === "in" ? key === "trimOut" : key === "trimIn";
  }
  /** @param {string} key */
  function displayGainValue(key) {
    if (isFrozenShadowGainKey(key)) return 0;
    return state.gains[/** @type {keyof PageState["gains"]} */ (key)] ?? 0;
  }
  /** @param {string} linkKey */
  function displayLinkOn(linkKey) {
    if (isFrozenShadowLinkKey(linkKey)) return false;
    const value = state.links[/** @type {keyof PageState["links"]} */ (linkKey)];
    if (state.ungroup[stageOfLink(linkKey)]) {
      const memory = bridgeUngroupedLinkMemory[linkKey];
      return memory === null ? value : memory;
    }
    bridgeUngroupedLinkMemory[linkKey] = value;
    return value;
  }
  function hasValidPair() {
    return state.connectionState === "paired" && state.group !== null && (state.role === "in" || state.role === "out");
  }

  /**
   * @param {any} patch
   * @param {{render?: {animate: boolean, durationMs?: number}, revisionAccepted?: boolean, hadAppliedState?: boolean}} [options]
   */
  function applyStatePatch(patch, options = {}) {
    if (!patch || typeof patch !== "object" || Array.isArray(patch)) return false;
    const hadAppliedState = options.hadAppliedState ?? bridgeAppliedStateRevision > 0;
    if (!options.revisionAccepted && !acceptRevision(patch)) return false;
    if (patch.source === "ui") return false;
    if ("rapidKnobCaptureEnabled" in patch) hooks.setCaptureEnabled(Boolean(patch.rapidKnobCaptureEnabled));
    const slotBefore = state.ab.activeSlot;
    const swapBefore = state.swap;
    applyingRemote = true;
    try {
      if (patch.gains && typeof patch.gains === "object") {
        for (const key of GAIN_KEYS) {
          if (key in patch.gains)
            state.gains[/** @type {keyof PageState["gains"]} */ (key)] = clampDb(patch.gains[key]);
        }
      }
      if (patch.links && typeof patch.links === "object") {
        for (const key of LINK_KEYS) {
          if (key in patch.links)
            state.links[/** @type {keyof PageState["links"]} */ (key)] = Boolean(patch.links[key]);
        }
      }
      if (patch.ungroup && typeof patch.ungroup === "object") {
        for (const key of /** @type {const} */ (["stereo", "ms"])) {
          if (key in patch.ungroup) state.ungroup[key] = Boolean(patch.ungroup[key]);
        }
      }
      if (patch.bypass && typeof patch.bypass === "object") {
        for (const key of /** @type {const} */ (["stereo", "ms", "global"])) {
          if (key in patch.bypass) state.bypass[key] = Boolean(patch.bypass[key]);
        }
      }
      if ("trimIn" in patch) state.trimIn = clampDb(patch.trimIn);
      if ("trimOut" in patch) state.trimOut = clampDb(patch.trimOut);
      if ("swap" in patch) state.swap = Boolean(patch.swap);
      if (patch.ab && typeof patch.ab === "object") state.ab.activeSlot = patch.ab.activeSlot === "B" ? "B" : "A";
      if (patch.preset && typeof patch.preset === "object") hooks.applyPreset(patch.preset);
      reconcileGroupedLinkFamilies();
    } finally {
      applyingRemote = false;
    }
    let render;
    if (options.render?.animate) render = options.render;
    else if (state.ab.activeSlot !== slotBefore || (state.swap !== swapBefore && hadAppliedState))
      render = { animate: true, durationMs: VALUE_ANIMATION_MS };
    else if (options.render) render = options.render;
    else if (anyAnimationFlag()) render = { animate: true, durationMs: VALUE_ANIMATION_MS };
    else render = { animate: false };
    hooks.render(render);
    return true;
  }

  /** @param {any} status */
  function applyConnectionState(status) {
    const s = status && typeof status === "object" ? status : {};
    const nextState = CONNECTION_STATES.includes(s.state) ? s.state : "solo";
    const nextGroup = typeof s.group === "string" && /^[A-Z]$/.test(s.group) ? s.group : null;
    const nextRole = ROLES.includes(s.role) ? s.role : "unassigned";
    /** @param {string} conn @param {string} role */
    const context = (conn, role) => (["paired", "solo"].includes(conn) ? "editable" : "frozen") + ":" + role;
    const frozenChanged = context(state.connectionState, state.role) !== context(nextState, nextRole);
    if (frozenChanged) hooks.finishActiveInteractions("connection-freeze-transition").catch(() => {});
    const identityChanged = nextState !== state.connectionState || nextGroup !== state.group || nextRole !== state.role;
    state.connectionState = nextState;
    state.connectionMessage = typeof s.message === "string" ? s.message : "";
    state.role = nextRole;
    state.group = nextGroup;
    state.groupIdx = nextGroup === null ? -1 : nextGroup.charCodeAt(0) - 65;
    state.lastConnectionStateForHighlights = nextState;
    state.lastRoleForHighlights = nextRole;
    hooks.connectionApplied({ frozenChanged, identityChanged });
  }

  /** @param {any} full */
  function applyFullStateChange(full) {
    if (!full || typeof full !== "object") return false;
    const hadAppliedState = bridgeAppliedStateRevision > 0;
    if (!acceptRevision(full)) return false;
    if (hadAppliedState) hooks.finishActiveInteractions("full-state-change").catch(() => {});
    hooks.abandonDrags();
    if ("connection" in full) applyConnectionState(full.connection);
    const render = anyAnimationFlag() ? { animate: true, durationMs: VALUE_ANIMATION_MS } : { animate: false };
    applyStatePatch(full, { render, revisionAccepted: true, hadAppliedState });
    flags.ab = 0;
    hooks.emit("brnnckStateApplied", Number(full.stateRevision));
    return true;
  }

  /**
   * The canonical value in the native answer to a write, applied only when it answers this parameter.
   * @param {string} parameterId
   * @param {any} reply
   * @returns {string | null} what to redraw: "gains", "trim", "links", "ungroup", "switches", or null
   */
  function applyCanonicalParamValue(parameterId, reply) {
    if (!reply || reply.ok !== true || reply.parameterId !== parameterId || !("value" in reply)) return null;
    const key = Object.keys(BRIDGE_CONTROL_TO_PARAM).find(
      (k) => BRIDGE_CONTROL_TO_PARAM[/** @type {keyof typeof BRIDGE_CONTROL_TO_PARAM} */ (k)] === parameterId,
    );
    if (!key) return null;
    const value = reply.value;
    if (GAIN_KEYS.includes(key)) {
      state.gains[/** @type {keyof PageState["gains"]} */ (key)] = clampDb(value);
      return "gains";
    }
    if (key === "trimIn" || key === "trimOut") {
      state[key] = clampDb(value);
      return "trim";
    }
    if (LINK_KEYS.includes(key)) {
      syncSharedLinkState(key, Boolean(value));
      return "links";
    }
    if (key === "ungroupStereo" || key === "ungroupMs") {
      state.ungroup[key === "ungroupStereo" ? "stereo" : "ms"] = Boolean(value);
      reconcileGroupedLinkFamilies();
      return "ungroup";
    }
    if (key === "bypassStereo") state.bypass.stereo = Boolean(value);
    else if (key === "bypassMs") state.bypass.ms = Boolean(value);
    else if (key === "bypass") state.bypass.global = Boolean(value);
    else if (key === "swap") state.swap = Boolean(value);
    return "switches";
  }

  return {
    state,
    acceptRevision,
    applyStatePatch,
    applyFullStateChange,
    applyConnectionState,
    applyCanonicalParamValue,
    syncSharedLinkState,
    reconcileGroupedLinkFamilies,
    hasFrozenShadowControls,
    isFrozenShadowGainKey,
    isFrozenShadowLinkKey,
    isFrozenShadowTrimKey,
    displayGainValue,
    displayLinkOn,
    hasValidPair,
    armAnimation,
    isApplyingRemote: () => applyingRemote,
    appliedRevision: () => bridgeAppliedStateRevision,
  };
}
