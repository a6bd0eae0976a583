// The faceplate's markup, written into the document when the page is built. Every text here is the product's own.

import { TRIM_MARK_DB, trimCentre } from "./format.js";

const KNOBS = [
  { key: "iL", caption: "LEFT", stage: "stereo", row: "in", ring: 1 },
  { key: "iR", caption: "RIGHT", stage: "stereo", row: "in", ring: 1 },
  { key: "oL", caption: "LEFT", stage: "stereo", row: "out", ring: 2 },
  { key: "oR", caption: "RIGHT", stage: "stereo", row: "out", ring: 2 },
  { key: "iM", caption: "MID", stage: "ms", row: "in", ring: 1 },
  { key: "iS", caption: "SIDE", stage: "ms", row: "in", ring: 1 },
  { key: "oM", caption: "MID", stage: "ms", row: "out", ring: 2 },
  { key: "oS", caption: "SIDE", stage: "ms", row: "out", ring: 2 },
];

/** @param {number} ring */
function ringWords(ring) {
  const word = "PLUGIN" + ring;
  const texts = ["12.5%", "37.5%", "62.5%", "87.5%"]
    .map(
      (o) => `<text><textPath href="#knob-ring-path" startOffset="${o}" text-anchor="middle">${word}</textPath></text>`,
    )
    .join("");
  return `<svg class="knob-ring" viewBox="0 0 96 96" width="96" height="96" aria-hidden="true">${texts}</svg>`;
}

/** @param {typeof KNOBS[number]} k @param {number} slot */
function knobColumn(k, slot) {
  return `<div class="knob-col ${k.row}-row slot-${slot}" data-key="${k.key}">
<div class="knob-caption">${k.caption}</div>
<div class="knob-well"></div>${ringWords(k.ring)}
<div class="knob ${k.row === "in" ? "atlas-top" : "atlas-bottom"}" data-key="${k.key}" role="slider"></div>
<div class="knob-value" data-key="${k.key}">0.0</div>
</div>`;
}

/** @param {string} cls @param {string} attrs @param {string} caption */
function switchButton(cls, attrs, caption) {
  return `<button type="button" class="switch ${cls}" ${attrs}><span class="switch-caption">${caption}</span><span class="switch-face"><span class="lamp"></span></span></button>`;
}

/** @param {"stereo" | "ms"} stage */
function gainStage(stage) {
  const knobs = KNOBS.filter((k) => k.stage === stage);
  const slots = knobs.map((k) => knobColumn(k, k.key.endsWith("L") || k.key.endsWith("M") ? 0 : 1)).join("");
  const inLink = stage === "stereo" ? "inLR" : "inMS";
  const outLink = stage === "stereo" ? "outLR" : "outMS";
  const ungroup = stage === "stereo" ? "stereo" : "ms";
  return `<div class="stage stage-${stage}" data-stage="${stage}">
${slots}
${switchButton("link in-row", `data-link="${inLink}"`, "LINK")}
${switchButton("link out-row", `data-link="${outLink}"`, "LINK")}
${switchButton("ungroup", `data-ungroup="${ungroup}"`, "SEARCHING")}
</div>`;
}

/** @param {"input" | "output"} side @param {"peak" | "rms"} kind */
function meter(side, kind) {
  return `<div class="meter meter-${side}-${kind}" data-side="${side}" data-kind="${kind}" role="meter" aria-valuemin="-60" aria-valuemax="6">
<div class="meter-title">${kind === "peak" ? "PEAK" : "RMS"}</div>
<div class="meter-recess"></div>
<div class="meter-bars" data-channel="L"></div><div class="meter-scale"></div><div class="meter-bars" data-channel="R"></div>
<div class="readout-row max-row"><span class="readout" data-slot="L"></span><span class="readout sum" data-slot="sum"></span><span class="readout" data-slot="R"></span></div>
<div class="readout-row current-row"><span class="readout" data-slot="L"></span><span class="readout sum" data-slot="sum"></span><span class="readout" data-slot="R"></span></div>
</div>`;
}

/** @param {"trimIn" | "trimOut"} key */
function trim(key) {
  const marks = TRIM_MARK_DB.map((db) => {
    const figure = db % 12 === 0 ? `<span class="trim-figure">${Math.abs(db)}</span>` : "";
    return `<div class="trim-mark" data-db="${db}" style="top:${trimCentre(db)}px"><span class="tick-l"></span><span class="tick-r"></span>${figure}</div>`;
  }).join("");
  const name = key === "trimIn" ? "IN" : "OUT";
  return `<div class="trim trim-${key === "trimIn" ? "in" : "out"}" data-key="${key}" role="slider">
<div class="trim-groove"></div>${marks}<div class="trim-rail"></div>
<div class="trim-cap" data-key="${key}" data-side-name="${name}">0.0</div>
</div>`;
}

export function faceplateMarkup() {
  return `<div id="faceplate" class="faceplate">
<svg width="0" height="0" style="position:absolute" aria-hidden="true"><defs><path id="knob-ring-path" d="M48,21.55 a26.45,26.45 0 1,1 0,52.9 a26.45,26.45 0 1,1 0,-52.9"/></defs></svg>
<header class="band-header">
<button type="button" class="hdr-btn undo" id="undo-btn" disabled>UNDO</button>
<button type="button" class="hdr-btn redo" id="redo-btn" disabled>REDO</button>
<button type="button" class="hdr-btn ab-toggle" id="ab-toggle"><span class="ab-letter" data-slot="A">A</span><span class="ab-letter" data-slot="B">B</span></button>
<div class="preset-group">
<button type="button" class="preset-arrow prev" id="preset-prev" aria-label="Previous preset"><span class="chev"></span></button>
<button type="button" class="preset-name" id="preset-name" aria-haspopup="menu"><span class="preset-title"></span><span class="dirty-mark">*</span></button>
<button type="button" class="preset-arrow next" id="preset-next" aria-label="Next preset"><span class="chev"></span></button>
</div>
<button type="button" class="menu-btn" id="menu-btn" aria-haspopup="menu" aria-label="Open menu" title="Open menu"><span class="menu-lines"></span><span class="menu-dot"></span></button>
</header>
<div class="band-centre">
<div class="centre-plate" id="centre-plate">
${meter("input", "peak")}${trim("trimIn")}${meter("input", "rms")}
${gainStage("stereo")}${gainStage("ms")}
<div class="connector at-in"></div><div class="connector at-out"></div>
<div class="bracket bracket-left"></div><div class="bracket bracket-right"></div>
${switchButton("bypass-stage stage-stereo-bypass", 'data-bypass="stereo"', "L/R BYP")}
${switchButton("bypass-stage stage-ms-bypass", 'data-bypass="ms"', "M/S BYP")}
${switchButton("swap-switch", 'id="swap-switch"', '<span class="swap-a">L/R</span>\u2002\u2194\u2002<span class="swap-b">M/S</span>')}
${meter("output", "rms")}${trim("trimOut")}${meter("output", "peak")}
</div>
<div class="gbypass-overlay"></div><div class="gbypass-badge">BYPASS</div>
</div>
<footer class="band-bottom"></footer>
</div>
<div class="menu app-menu" id="app-menu" role="menu" aria-hidden="true"></div>
<div class="menu preset-menu" id="preset-menu" role="menu" aria-hidden="true"></div>
<div class="menu group-menu" id="group-menu" role="menu" aria-hidden="true"></div>
<div class="sr-only" id="live-region" aria-live="polite"></div>`;
}
