// The side meters: falling bars, held maxima and summed readouts fed by meter frames. Text is written only when it
// changes and the current readouts at most every 250 ms, so a steady meter stream touches no text.

import {
  METER_CLIP_DB,
  METER_READOUT_REPAINT_MS,
  METER_RELEASE_DB_PER_S,
  METER_SEGMENTS_DB,
  METER_STALE_MS,
  counterAdvanced,
  displayDb,
  linearToDb,
  readoutText,
  segmentLit,
  splitReadout,
  sumPeak,
  sumRms,
} from "./meters.js";
import { $, $$, el, setAttr, toggleClass } from "./dom.js";

const SIDES = /** @type {const} */ (["input", "output"]);
const KEYS = /** @type {const} */ (["peakL", "peakR", "rmsL", "rmsR"]);
const SCALE_FIGURES = [6, 3, 0, 3, 6, 9, 12, 18, 24, 30, 36, 42, 48, 60];

/** @param {HTMLElement} node @param {string} text */
function writeReadout(node, text) {
  if (node.dataset.text === text) return;
  node.dataset.text = text;
  const parts = splitReadout(text);
  if (!parts) {
    node.textContent = text;
    return;
  }
  node.replaceChildren(
    el("span", { class: "ri", text: parts[0] }),
    el("span", { class: "rl", text: parts[1] }),
    el("span", { class: "rd", text: parts[2] }),
  );
}

function newRecord() {
  return {
    current: -Infinity,
    target: -Infinity,
    max: -Infinity,
    payloadCurrent: -Infinity,
    usesPayloadCurrent: false,
    lastCurrentText: /** @type {string | null} */ (null),
    lastMaxText: /** @type {string | null} */ (null),
    currentWrittenAt: -Infinity,
    lastClip: /** @type {boolean | null} */ (null),
    lastFrameAt: 0,
    live: false,
  };
}

/**
 * @param {{invoke: (name: string, ...args: any[]) => Promise<any>, isGlobalBypass: () => boolean, now: () => number}} ctx
 */
export function createMeters(ctx) {
  /** @type {Record<string, Record<string, ReturnType<typeof newRecord>>>} */
  const records = {};
  /** @type {Record<string, {peak: any, rms: any, maxFloor: {peak: number | null, rms: number | null}, authoritativeMax: number | null}>} */
  const sums = {};
  const pairCounters = { input: 0, output: 0 };
  const readoutCounters = { input: 0, output: 0 };
  const maxGenerations = { input: 0, output: 0 };
  const maxEpochs = { full: 0, input: 0, output: 0, valid: false };
  let lastResetEpoch = 0;
  /** @type {number | null} */
  let frame = null;
  let lastTick = 0;
  /** @type {Record<string, any>} */
  const views = {};

  for (const side of SIDES) {
    records[side] = {};
    for (const key of KEYS) records[side][key] = newRecord();
    sums[side] = {
      peak: { lastCurrent: null, lastMax: null },
      rms: { lastCurrent: null, lastMax: null },
      maxFloor: { peak: null, rms: null },
      authoritativeMax: null,
    };
  }

  function build() {
    for (const side of SIDES) {
      for (const kind of /** @type {const} */ (["peak", "rms"])) {
        const box = $(`.meter-${side}-${kind}`);
        /** @type {Record<string, HTMLElement[]>} */
        const segments = {};
        for (const column of $$(".meter-bars", box)) {
          const channel = /** @type {string} */ (column.dataset.channel);
          segments[channel] = METER_SEGMENTS_DB.map((db, i) => {
            const s = el("div", { class: "segment" + (db === -3 || db === -6 ? " amber" : "") });
            s.style.top = i * 12 + "px";
            column.append(s);
            return s;
          });
        }
        const scale = $(".meter-scale", box);
        SCALE_FIGURES.forEach((figure, i) => {
          const f = el("div", { class: "meter-figure" + (figure === 0 ? " zero" : ""), text: String(figure) });
          f.style.top = i * 12 + "px";
          scale.append(f);
        });
        views[side + kind] = {
          box,
          segments,
          maxL: $('.max-row [data-slot="L"]', box),
          maxR: $('.max-row [data-slot="R"]', box),
          maxSum: $('.max-row [data-slot="sum"]', box),
          curL: $('.current-row [data-slot="L"]', box),
          curR: $('.current-row [data-slot="R"]', box),
          curSum: $('.current-row [data-slot="sum"]', box),
        };
        if (!box.title) box.title = "Click: reset max · Alt+Click: reset all";
        box.addEventListener("mousedown", (e) => e.preventDefault());
        box.addEventListener("click", (e) => {
          if (e.altKey) {
            brnnckResetMeterSide("input");
            brnnckResetMeterSide("output");
          } else brnnckResetMeterSide(side);
        });
      }
    }
    for (const side of SIDES) {
      for (const key of KEYS) paintKey(side, key, true);
      paintSums(side);
    }
  }

  /** @param {string} key */
  const kindOf = (key) => (key.startsWith("peak") ? "peak" : "rms");

  /** @param {ReturnType<typeof newRecord>} r */
  const shownCurrent = (r) => (r.usesPayloadCurrent ? r.payloadCurrent : r.current);

  /** @param {string} side @param {string} key @param {boolean} force */
  function paintKey(side, key, force) {
    const r = records[side][key];
    const kind = kindOf(key);
    const view = views[side + kind];
    if (!view) return;
    const channel = key.endsWith("L") ? "L" : "R";
    const d = displayDb(r.current);
    const overloaded = kind === "peak" ? r.current > METER_CLIP_DB : r.current > 0;
    METER_SEGMENTS_DB.forEach((threshold, i) => {
      const segment = view.segments[channel][i];
      const lit = segmentLit(d, threshold);
      toggleClass(segment, "on", lit);
      toggleClass(segment, "clip", lit && threshold >= 0 && overloaded);
    });
    const currentDb = shownCurrent(r);
    const text = readoutText(currentDb);
    const clip = kind === "peak" && currentDb > METER_CLIP_DB;
    const node = channel === "L" ? view.curL : view.curR;
    const t = ctx.now();
    if (
      force ||
      r.lastCurrentText === null ||
      clip !== r.lastClip ||
      (t - r.currentWrittenAt >= METER_READOUT_REPAINT_MS && text !== r.lastCurrentText)
    ) {
      writeReadout(node, text);
      toggleClass(node, "clip", clip);
      r.lastCurrentText = text;
      r.lastClip = clip;
      r.currentWrittenAt = t;
    }
    const maxText = readoutText(r.max);
    const maxNode = channel === "L" ? view.maxL : view.maxR;
    if (maxText !== r.lastMaxText) {
      writeReadout(maxNode, maxText);
      r.lastMaxText = maxText;
    }
    toggleClass(maxNode, "clip", kind === "peak" && r.max > METER_CLIP_DB);
    const left = records[side][kind + "L"];
    const right = records[side][kind + "R"];
    const high = Math.max(displayDb(shownCurrent(left)), displayDb(shownCurrent(right)));
    setAttr(view.box, "aria-valuenow", high.toFixed(1));
    setAttr(
      view.box,
      "aria-valuetext",
      "Left " + (left.lastCurrentText ?? "-60.0") + " dBFS, right " + (right.lastCurrentText ?? "-60.0") + " dBFS",
    );
  }

  /** @param {string} side */
  function paintSums(side) {
    for (const kind of /** @type {const} */ (["peak", "rms"])) {
      const view = views[side + kind];
      if (!view) continue;
      const l = records[side][kind + "L"];
      const r = records[side][kind + "R"];
      const combine = kind === "peak" ? sumPeak : sumRms;
      const current = combine(displayOrInf(shownCurrent(l)), displayOrInf(shownCurrent(r)));
      let max = combine(l.max, r.max);
      if (kind === "rms" && sums[side].authoritativeMax !== null)
        max = /** @type {number} */ (sums[side].authoritativeMax);
      const floor = sums[side].maxFloor[kind];
      if (Number.isFinite(current) && (floor === null || current > floor)) sums[side].maxFloor[kind] = current;
      const shownFloor = sums[side].maxFloor[kind];
      if (shownFloor !== null && !(max >= shownFloor)) max = shownFloor;
      const s = sums[side][kind];
      const ct = readoutText(current);
      const mt = readoutText(max);
      if (ct !== s.lastCurrent) {
        writeReadout(view.curSum, ct);
        s.lastCurrent = ct;
      }
      if (mt !== s.lastMax) {
        writeReadout(view.maxSum, mt);
        s.lastMax = mt;
      }
      toggleClass(view.curSum, "clip", kind === "peak" && current > METER_CLIP_DB);
      toggleClass(view.maxSum, "clip", kind === "peak" && max > METER_CLIP_DB);
    }
  }

  /** @param {number} db */
  function displayOrInf(db) {
    return db === -Infinity ? -Infinity : displayDb(db);
  }

  /** @param {string} side */
  function brnnckClearMeterMaxSide(side) {
    for (const key of KEYS) {
      records[side][key].max = -Infinity;
      paintKey(side, key, false);
    }
    sums[side].authoritativeMax = null;
    sums[side].maxFloor = { peak: null, rms: null };
    paintSums(side);
  }

  /** @param {"input" | "output"} side */
  function brnnckResetMeterSide(side) {
    ctx.invoke("resetMeterMaxSide", side).catch(() => {});
    for (const key of KEYS) {
      const r = records[side][key];
      const top = Math.max(displayDb(r.current), displayDb(r.target));
      r.max = top <= -60 ? -Infinity : top;
      r.lastCurrentText = null;
      r.lastMaxText = null;
      r.lastClip = null;
      paintKey(side, key, true);
    }
    sums[side].authoritativeMax = null;
    sums[side].maxFloor = { peak: null, rms: null };
    sums[side].peak = { lastCurrent: null, lastMax: null };
    sums[side].rms = { lastCurrent: null, lastMax: null };
    paintSums(side);
  }

  function resetPairCounters() {
    for (const side of SIDES) {
      pairCounters[side] = 0;
      readoutCounters[side] = 0;
      maxGenerations[side] = 0;
      for (const key of KEYS) records[side][key] = newRecord();
      sums[side].authoritativeMax = null;
      sums[side].maxFloor = { peak: null, rms: null };
      for (const key of KEYS) paintKey(side, key, true);
      paintSums(side);
    }
    startLoop();
  }

  /**
   * @param {"input" | "output"} side
   * @param {any} data
   * @param {{snap: boolean, usePayload: boolean, newReadout: boolean, forceFloor: boolean, takeRaw: boolean}} o
   */
  function updateSide(side, data, o) {
    const d = data && typeof data === "object" ? data : {};
    const t = ctx.now();
    for (const key of KEYS) {
      const r = records[side][key];
      let repaint = o.snap;
      if (o.takeRaw) {
        r.target = linearToDb(d[key]);
        if (o.snap || r.target > r.current) r.current = r.target;
        r.lastFrameAt = t;
        r.live = true;
      }
      const before = r.payloadCurrent;
      const usedBefore = r.usesPayloadCurrent;
      if (o.usePayload) {
        if (o.forceFloor) r.payloadCurrent = -Infinity;
        else if (o.newReadout) {
          const name = "readout" + key[0].toUpperCase() + key.slice(1);
          const raw = name in d ? d[name] : d[key];
          r.payloadCurrent = displayOrInf(linearToDb(raw));
        } else if (!r.usesPayloadCurrent) r.payloadCurrent = -Infinity;
        r.usesPayloadCurrent = true;
      } else {
        r.payloadCurrent = -Infinity;
        r.usesPayloadCurrent = false;
      }
      if (before !== r.payloadCurrent || usedBefore !== r.usesPayloadCurrent) repaint = true;
      const maxBefore = r.max;
      const maxName = "max" + key[0].toUpperCase() + key.slice(1);
      if (d.maxAcknowledged === true && maxName in d) r.max = displayOrInf(linearToDb(d[maxName]));
      if (r.usesPayloadCurrent && Number.isFinite(r.payloadCurrent) && r.payloadCurrent > r.max)
        r.max = r.payloadCurrent;
      if (r.max !== maxBefore) repaint = true;
      if (repaint) paintKey(side, key, true);
    }
    if (d.maxAcknowledged === true && "maxRmsSum" in d) {
      sums[side].authoritativeMax = displayOrInf(linearToDb(d.maxRmsSum));
    }
    paintSums(side);
  }

  /** @param {any} payload */
  function brnnckApplyMeterPayload(payload) {
    let frameData = payload;
    for (let i = 0; i < 2 && typeof frameData === "string"; i++) {
      try {
        frameData = JSON.parse(frameData);
      } catch {
        return;
      }
    }
    if (!frameData || typeof frameData !== "object" || Array.isArray(frameData)) return;
    const f = frameData;
    if (typeof f.resetEpoch === "number" && f.resetEpoch !== 0 && f.resetEpoch !== lastResetEpoch) {
      lastResetEpoch = f.resetEpoch;
      resetPairCounters();
    }
    if (f.meterEpochsValid === true) {
      const full = Number(f.meterFullEpoch) >>> 0;
      const input = Number(f.inputMaxEpoch) >>> 0;
      const output = Number(f.outputMaxEpoch) >>> 0;
      if (maxEpochs.valid) {
        if (full !== maxEpochs.full || input !== maxEpochs.input) brnnckClearMeterMaxSide("input");
        if (full !== maxEpochs.full || output !== maxEpochs.output) brnnckClearMeterMaxSide("output");
      }
      Object.assign(maxEpochs, { full, input, output, valid: true });
    }
    if (ctx.isGlobalBypass()) return;
    const paired = f.paired === true;
    /** @type {Record<string, {stale: boolean, raw: boolean, readout: boolean, generation: boolean, first: boolean, present: boolean}>} */
    const info = {};
    for (const side of SIDES) {
      info[side] = { stale: false, raw: false, readout: false, generation: false, first: false, present: false };
    }
    if (paired) {
      for (const side of SIDES) info[side].stale = f[side + "Stale"] === true;
      const takeRawPair = f.rawPairChanged !== false || info.input.stale || info.output.stale;
      for (const side of SIDES) {
        const s = f[side];
        info[side].present = Boolean(s && typeof s === "object");
        const counter = Number(f[side + "Counter"]) >>> 0;
        if (takeRawPair && counter > 0 && counterAdvanced(counter, pairCounters[side])) {
          info[side].raw = true;
          info[side].first = pairCounters[side] === 0;
        }
        if (!info[side].present) continue;
        const readoutCounter = Number(s.readoutCounter) >>> 0;
        if (counterAdvanced(readoutCounter, readoutCounters[side])) {
          info[side].readout = true;
          readoutCounters[side] = readoutCounter;
        }
        const generation = Number(s.maxGeneration) >>> 0;
        if (generation !== maxGenerations[side]) {
          info[side].generation = true;
          maxGenerations[side] = generation;
        }
      }
      const anything = SIDES.some((side) => info[side].raw || info[side].readout || info[side].generation);
      if (!anything && !info.input.stale && !info.output.stale) return;
      for (const side of SIDES) if (info[side].raw) pairCounters[side] = Number(f[side + "Counter"]) >>> 0;
    }
    for (const side of SIDES) {
      const i = info[side];
      if (paired && !i.raw && !i.readout && !i.generation && !i.stale) continue;
      updateSide(side, f[side], {
        snap: i.first || i.stale,
        usePayload: paired,
        newReadout: i.readout,
        forceFloor: i.stale,
        takeRaw: !paired || i.raw || i.stale,
      });
    }
    startLoop();
  }

  /** @type {ReturnType<typeof setTimeout> | null} */
  let staleTimer = null;

  function anyLevelMoving() {
    for (const side of SIDES)
      for (const key of KEYS) {
        const r = records[side][key];
        if (Math.abs(displayDb(r.current) - displayDb(r.target)) >= 0.02) return true;
      }
    return false;
  }

  // Levels that hold still need no frames: a live meter only has to notice, 500 ms after its last frame, that its
  // producer went quiet, and a timer does that without waking the compositor sixty times a second.
  function waitForStaleness() {
    if (staleTimer !== null) clearTimeout(staleTimer);
    staleTimer = null;
    let due = Infinity;
    for (const side of SIDES)
      for (const key of KEYS) {
        const r = records[side][key];
        if (r.live) due = Math.min(due, r.lastFrameAt + METER_STALE_MS);
      }
    if (due === Infinity) return;
    staleTimer = setTimeout(
      () => {
        staleTimer = null;
        lastTick = ctx.now();
        tick();
      },
      Math.max(0, due - ctx.now()),
    );
  }

  function startLoop() {
    if (frame !== null) return;
    if (!anyLevelMoving()) {
      waitForStaleness();
      return;
    }
    lastTick = ctx.now();
    frame = requestAnimationFrame(tick);
  }

  function tick() {
    frame = null;
    const t = ctx.now();
    const dt = Math.min(0.08, Math.max(0.001, (t - lastTick) / 1000));
    lastTick = t;
    let running = false;
    for (const side of SIDES) {
      for (const key of KEYS) {
        const r = records[side][key];
        let force = false;
        if (r.live && t - r.lastFrameAt >= METER_STALE_MS) {
          r.target = -Infinity;
          r.live = false;
          r.payloadCurrent = -Infinity;
          force = true;
        }
        if (r.target >= r.current) r.current = r.target;
        else {
          const release = METER_RELEASE_DB_PER_S[/** @type {"peak" | "rms"} */ (kindOf(key))];
          r.current = Math.max(r.target, displayDb(r.current) - release * dt);
          if (r.current <= -60 && r.target === -Infinity) r.current = -Infinity;
        }
        if (Math.abs(displayDb(r.current) - displayDb(r.target)) >= 0.02) running = true;
        paintKey(side, key, force);
      }
      paintSums(side);
    }
    if (running) frame = requestAnimationFrame(tick);
    else waitForStaleness();
  }

  return {
    build,
    applyPayload: brnnckApplyMeterPayload,
    resetPairCounters,
    brnnckResetMeterSide,
    brnnckClearMeterMaxSide,
  };
}
