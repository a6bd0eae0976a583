// The built page in Chromium against the real bridges of a playing pair: two pages at once, the in end's and the
// out end's, each driven by mouse and keyboard, with the host's audio levels and automation as the other witness.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openPair, until, knobsShow, centreOf, drag, normalised, FACEPLATE } from "./harness.mjs";

const hostBinary = process.env.BRNNCK_BRIDGEHOST ?? "build/release/tools/bridgehost/bridgehost";
const markupName = "<img src=x onerror=window.__markupRan=1>";
const userPreset = `<?xml version="1.0" encoding="UTF-8"?>
<PARAMETERS schemaVersion="2" presetFormatVersion="1" pluginVersion="1.0.0" presetName="${markupName
  .replace(/&/g, "&amp;")
  .replace(/</g, "&lt;")
  .replace(/>/g, "&gt;")}" minPluginVersion="1.0.0">
  <PARAM id="gainInL" value="1.5"/>
  <PARAM id="gainInR" value="1.5"/>
  <PARAM id="stereoLink" value="1.0"/>
</PARAMETERS>
`;

/** @type {Awaited<ReturnType<typeof openPair>>} */
let pair;
/** @type {import("playwright-core").Page} */
let inPage;
/** @type {import("playwright-core").Page} */
let outPage;
const zero = { iL: "0.0", iR: "0.0", oL: "0.0", oR: "0.0" };

before(async () => {
  pair = await openPair(hostBinary, { [markupName + ".brennick"]: userPreset });
  [inPage, outPage] = pair.pages;
});
after(async () => {
  await pair?.close();
});

/** Both pages show the knobs. @param {Record<string, string>} wanted */
async function bothShow(wanted) {
  await knobsShow(inPage, wanted);
  await knobsShow(outPage, wanted);
}

/** The host's RMS levels, after the level window has seen only the current settings. */
async function settledLevels() {
  await inPage.waitForTimeout(450);
  return pair.host("levels");
}

/** Waits until the host sees the parameter at the normalised value. */
async function hostSees(/** @type {number} */ end, /** @type {string} */ id, /** @type {number} */ value) {
  for (let tries = 0; tries < 100; tries++) {
    if (Math.abs((await pair.host(`parameter?end=${end}&param=${id}`)).normalised - value) < 1e-4) return;
    await inPage.waitForTimeout(30);
  }
  assert.fail(`the host's ${id} did not reach ${value}`);
}

/** @param {number[]} a @param {number[]} b */
const gainBetween = (a, b) => b.map((v, i) => v - a[i]);

/** Zeroes every gain of the pair from the host, as a reset between tests. */
async function zeroFromHost() {
  for (const id of ["gainInL", "gainInR", "gainInM", "gainInS", "trim"])
    await pair.host(`automate?end=0&param=${id}&value=${normalised(0)}`);
  await bothShow(zero);
}

test("dragging LEFT up 100 px drives the chain by 6 dB on both pages and keeps the output level; one undo takes it back", async () => {
  await pair.host("signal?amplitude=0.03");
  const before = await settledLevels();
  await drag(inPage, '.knob[data-key="iL"]', -100);
  await bothShow({ iL: "+6.0", iR: "+6.0", oL: "-6.0", oR: "-6.0" });
  const driven = await settledLevels();
  for (const gain of gainBetween(driven.input, driven.drive)) assert.ok(Math.abs(gain - 6) < 0.05, `drive ${gain}`);
  for (const change of gainBetween(before.output, driven.output))
    assert.ok(Math.abs(change) < 0.1, `output moved ${change} dB`);
  assert.equal((await pair.host("parameter?end=0&param=gainInL")).normalised, normalised(6));

  await until(inPage, () => !(/** @type {HTMLButtonElement} */ (document.querySelector("#undo-btn")).disabled), true);
  await inPage.locator("#faceplate").focus();
  await inPage.keyboard.press("Control+z");
  await bothShow(zero);
  const undone = await settledLevels();
  for (const gain of gainBetween(undone.input, undone.drive)) assert.ok(Math.abs(gain) < 0.05, `drive ${gain}`);
  assert.doesNotMatch(pair.hostOutput(), /forwarded KeyZ/);
});

test("Shift drags finely, the wheel steps 0.1 dB and Ctrl+click zeroes the linked pair", async () => {
  await drag(inPage, '.knob[data-key="iL"]', -100, { shift: true });
  await bothShow({ iL: "+0.6", iR: "+0.6", oL: "-0.6", oR: "-0.6" });
  const knob = await centreOf(inPage, '.knob[data-key="iR"]');
  await inPage.mouse.move(knob.x, knob.y);
  for (let i = 0; i < 3; i++) await inPage.mouse.wheel(0, -100);
  await bothShow({ iL: "+0.9", iR: "+0.9" });
  await inPage.mouse.wheel(0, 100);
  await bothShow({ iL: "+0.8", iR: "+0.8", oL: "-0.8" });
  await inPage.click('.knob[data-key="iL"]', { modifiers: ["Control"] });
  await bothShow(zero);
});

test("the value editor takes good text, refuses bad text and leaves the value when cancelled", async () => {
  const label = '.knob-value[data-key="iL"]';
  const input = label + " input.value-edit";
  await inPage.click(label);
  await inPage.fill(input, "3.5");
  await inPage.keyboard.press("Enter");
  await bothShow({ iL: "+3.5", iR: "+3.5", oL: "-3.5" });

  for (const bad of ["1e3", "2.555", "-", "abc"]) {
    await inPage.click(label);
    await inPage.fill(input, bad);
    await inPage.keyboard.press("Enter");
    await until(inPage, (s) => document.querySelector(s)?.classList.contains("invalid") ?? false, true, label);
    assert.equal(await inPage.locator(input).count(), 1, `the editor stays open on ${bad}`);
    await inPage.keyboard.press("Escape");
    await knobsShow(inPage, { iL: "+3.5" });
  }
  await inPage.click(label);
  await inPage.fill(input, "-30");
  await inPage.keyboard.press("Enter");
  await bothShow({ iL: "-24.0", iR: "-24.0", oL: "+24.0" });
  assert.equal(pair.hostOutput().match(/forwarded/g), null, "typing forwarded keys to the host");
  await zeroFromHost();
});

test("the trims drag 0.1 dB per pixel, finely with Shift, and a press without movement writes nothing", async () => {
  const cap = '.trim-cap[data-key="trimIn"]';
  const at = await centreOf(inPage, cap);
  await inPage.mouse.move(at.x, at.y);
  await inPage.mouse.down();
  await inPage.mouse.up();
  assert.equal((await pair.host("parameter?end=0&param=trim")).normalised, normalised(0));
  await drag(inPage, cap, -10);
  await until(inPage, (s) => document.querySelector(s)?.textContent, "+1.0", cap);
  await drag(inPage, cap, -10, { shift: true });
  await until(inPage, (s) => document.querySelector(s)?.textContent, "+1.1", cap);
  await hostSees(0, "trim", normalised(1.1));
  await inPage.click(cap, { modifiers: ["Control"] });
  await until(inPage, (s) => document.querySelector(s)?.classList.contains("at-zero"), true, cap);
});

test("host automation moves the knobs of both pages, also back to a value the page had written before", async () => {
  await drag(inPage, '.knob[data-key="iL"]', -50);
  await bothShow({ iL: "+3.0", iR: "+3.0" });
  await pair.host(`automate?end=0&param=gainInL&value=${normalised(0)}`);
  await knobsShow(inPage, { iL: "0.0" });
  await pair.host(`automate?end=0&param=gainInL&value=${normalised(3)}`);
  await bothShow({ iL: "+3.0", oL: "-3.0" });
  await pair.host(`automate?end=0&param=gainInL&value=${normalised(-1.5)}`);
  await bothShow({ iL: "-1.5", oL: "+1.5" });
  await zeroFromHost();
});

test("a link off lets one knob move alone; LOCAL shows while a stage is ungrouped", async () => {
  const link = '.switch.link[data-link="inLR"]';
  const pressed = (/** @type {string} */ s) => document.querySelector(s)?.getAttribute("aria-pressed");
  await inPage.click(link);
  await until(inPage, pressed, "false", link);
  await drag(inPage, '.knob[data-key="iL"]', -50);
  await bothShow({ iL: "+3.0", iR: "0.0", oL: "-3.0", oR: "0.0" });
  await inPage.click(link);
  await until(inPage, pressed, "true", link);

  const ungroup = '.switch.ungroup[data-ungroup="stereo"]';
  const caption = (/** @type {string} */ s) => document.querySelector(s + " .switch-caption")?.textContent;
  await until(inPage, caption, "SYNCED", ungroup);
  await inPage.click(ungroup);
  await until(inPage, caption, "LOCAL", ungroup);
  await hostSees(0, "stereoUngroup", 1);
  await inPage.click(ungroup);
  await until(inPage, caption, "SYNCED", ungroup);
  await zeroFromHost();
});

test("the stage bypasses fade their stage, and the stage swap slides both stages into each other's place", async () => {
  for (const [stage, id] of [
    ["stereo", "bypassStereoChain"],
    ["ms", "bypassMidSideChain"],
  ]) {
    const button = `.switch[data-bypass="${stage}"]`;
    await inPage.click(button);
    await until(inPage, (s) => document.querySelector(s)?.classList.contains("bypassed"), true, `.stage-${stage}`);
    await hostSees(0, id, 1);
    await inPage.click(button);
    await until(inPage, (s) => document.querySelector(s)?.classList.contains("bypassed"), false, `.stage-${stage}`);
  }

  const mid = '.knob[data-key="iM"]';
  await inPage.click("#swap-switch");
  await inPage.waitForTimeout(60);
  const sliding = (await centreOf(inPage, mid)).x;
  assert.ok(sliding < 705 && sliding > 415, `the M/S stage jumped to ${sliding}`);
  await inPage.waitForTimeout(300);
  for (const page of [inPage, outPage]) {
    await until(page, () => document.querySelector("#centre-plate")?.classList.contains("swapped"), true);
    await page.waitForTimeout(250);
    assert.ok(Math.abs((await centreOf(page, mid)).x - 414) <= 1);
    assert.ok(Math.abs((await centreOf(page, '.knob[data-key="iL"]')).x - 706) <= 1);
    assert.ok(Math.abs((await centreOf(page, '.switch[data-bypass="ms"]')).x - 342) <= 1);
  }
  await inPage.click("#swap-switch");
  await until(inPage, () => document.querySelector("#centre-plate")?.classList.contains("swapped"), false);
});

test("A/B switches the slot on both pages and recalls each slot's settings", async () => {
  const lit = () => document.querySelector("#ab-toggle .ab-letter.lit")?.getAttribute("data-slot");
  await until(inPage, lit, "A");
  await until(outPage, lit, "A");
  await inPage.click("#ab-toggle");
  await until(inPage, lit, "B");
  await until(outPage, lit, "B");
  // For 120 ms after a slot is applied the bridge refuses gain writes from the page and sends the stored value back.
  await inPage.waitForTimeout(200);
  await drag(inPage, '.knob[data-key="iL"]', -50);
  await bothShow({ iL: "+3.0" });
  await inPage.click("#ab-toggle");
  await until(inPage, lit, "A");
  await until(outPage, lit, "A");
  await bothShow(zero);
  await inPage.click("#ab-toggle");
  await bothShow({ iL: "+3.0" });
  await inPage.click("#ab-toggle");
  await until(inPage, lit, "A");
  await zeroFromHost();
});

/** The meter readouts and lit segments of one side meter. @param {string} meter */
function meterView(meter) {
  const root = document.querySelector(meter);
  const text = (/** @type {string} */ s) => root?.querySelector(s)?.textContent ?? "";
  return {
    max: text('.max-row .readout[data-slot="L"]'),
    current: text('.current-row .readout[data-slot="L"]'),
    lit: root?.querySelectorAll('.meter-bars[data-channel="L"] .on').length ?? 0,
    clip: root?.querySelectorAll('.meter-bars[data-channel="L"] .clip').length ?? 0,
  };
}

test("meters rise at once, hold their maximum, clip, fall and reset", async () => {
  const meter = ".meter-input-peak";
  await pair.host("signal?amplitude=0.5");
  await inPage.evaluate(`window.__meterView = ${meterView.toString()}`);
  await until(inPage, (m) => /** @type {any} */ (window).__meterView(m).max, "-6.0", meter);
  assert.ok((await inPage.evaluate((m) => /** @type {any} */ (window).__meterView(m), meter)).lit === 10);

  await pair.host("signal?amplitude=0.05");
  await until(inPage, (m) => /** @type {any} */ (window).__meterView(m).current, "-26.0", meter);
  assert.equal((await inPage.evaluate((m) => /** @type {any} */ (window).__meterView(m), meter)).max, "-6.0");

  await pair.host("signal?amplitude=1.2");
  await until(inPage, (m) => /** @type {any} */ (window).__meterView(m).clip > 0, true, meter);
  await until(inPage, (m) => document.querySelector(m + " .max-row .readout")?.classList.contains("clip"), true, meter);

  await pair.host("signal?amplitude=0");
  await until(inPage, (m) => /** @type {any} */ (window).__meterView(m).lit, 0, meter);
  await inPage.click(meter);
  await until(inPage, (m) => /** @type {any} */ (window).__meterView(m).max !== "+1.6", true, meter);
  await pair.host("signal?amplitude=0.25");
  await until(inPage, (m) => /** @type {any} */ (window).__meterView(m).max, "-12.0", meter);
});

test("the peer's row freezes while its audio stops and dims while it is in another group", async () => {
  await pair.host(`automate?end=0&param=gainInL&value=${normalised(3)}`);
  await bothShow({ iL: "+3.0", oL: "-3.0" });
  const opacity = (/** @type {string} */ s) => getComputedStyle(document.querySelector(s) ?? document.body).opacity;
  const outKnob = '.knob-col[data-key="oL"]';

  await pair.host("pause?end=1&on=1");
  await until(inPage, () => document.body.classList.contains("conn-dormant"), true, undefined, 8000);
  await knobsShow(inPage, { oL: "0.0", iL: "+3.0" });
  assert.equal(await inPage.evaluate(opacity, outKnob), "1");
  await pair.host("pause?end=1&on=0");
  await until(inPage, () => document.body.classList.contains("conn-paired"), true, undefined, 8000);
  await knobsShow(inPage, { oL: "-3.0" });

  // The out end moves to group B: the in end is alone and dims the row it cannot reach; then it follows.
  for (const [page, letter] of [
    [outPage, "B"],
    [inPage, "B"],
  ]) {
    await page.click("#menu-btn");
    await page.click('#app-menu [data-action="group"]');
    await page.click(`#group-menu .group-cell:has(.letter:text-is("${letter}"))`);
    if (page === outPage) {
      const alone = () => /conn-(solo|lost)\b/.test(document.body.className);
      await until(inPage, alone, true, undefined, 8000);
      await until(inPage, (s) => getComputedStyle(document.querySelector(s) ?? document.body).opacity, "0.35", outKnob);
    }
  }
  for (const page of [inPage, outPage])
    await until(page, () => document.body.classList.contains("conn-paired"), true, undefined, 10000);
  await until(inPage, opacity, "1", outKnob);
  await zeroFromHost();
});

const isOpen = (/** @type {string} */ s) => document.querySelector(s)?.classList.contains("open") ?? false;
const focusedAction = () => document.activeElement?.getAttribute("data-action") ?? document.activeElement?.id;

test("the three menus and About open and close by mouse and by keyboard, and keep their keys from the host", async () => {
  const forwardedBefore = (pair.hostOutput().match(/forwarded/g) ?? []).length;
  await inPage.click("#menu-btn");
  await until(inPage, isOpen, true, "#app-menu");
  await inPage.click('#app-menu [data-action="group"]');
  await until(inPage, isOpen, true, "#group-menu");
  await inPage.mouse.click(5, 350);
  await until(inPage, isOpen, false, "#app-menu");
  await inPage.click("#preset-name");
  await until(inPage, isOpen, true, "#preset-menu");
  await inPage.mouse.click(5, 350);
  await until(inPage, isOpen, false, "#preset-menu");

  await inPage.focus("#menu-btn");
  await inPage.keyboard.press("Enter");
  await until(inPage, isOpen, true, "#app-menu");
  await until(inPage, focusedAction, "scale:1");
  await inPage.keyboard.press("ArrowDown");
  await until(inPage, focusedAction, "scale:1.25");
  await inPage.keyboard.press("Space");
  await until(inPage, isOpen, false, "#app-menu");
  await until(inPage, focusedAction, "menu-btn");
  await inPage.keyboard.press("ArrowDown");
  await until(inPage, isOpen, true, "#app-menu");
  await inPage.keyboard.press("End");
  await until(inPage, focusedAction, "about");
  await inPage.keyboard.press("ArrowUp");
  await inPage.keyboard.press("ArrowUp");
  await until(inPage, focusedAction, "group");
  await inPage.keyboard.press("ArrowRight");
  await until(inPage, isOpen, true, "#group-menu");
  // An update state rebuilds the app menu under the open grid; stepping back still lands on its Group row.
  await inPage.evaluate(() => /** @type {any} */ (window).brnnckOnUpdateState({ status: "idle" }));
  await inPage.keyboard.press("Escape");
  await until(inPage, isOpen, false, "#group-menu");
  assert.equal(await inPage.evaluate(isOpen, "#app-menu"), true, "Escape in the group grid steps back to the app menu");
  await until(inPage, focusedAction, "group");
  await inPage.keyboard.press("Escape");
  await until(inPage, isOpen, false, "#app-menu");
  await until(inPage, focusedAction, "menu-btn");

  await inPage.keyboard.press("Enter");
  await inPage.keyboard.press("End");
  await inPage.keyboard.press("Enter");
  const dialog = ".modal-backdrop.open [role=dialog]";
  await inPage.waitForSelector(dialog);
  const about = await inPage.locator(dialog).innerText();
  assert.match(about, /about brnnck/i);
  assert.match(about, /version/);
  await inPage.keyboard.press("Escape");
  await inPage.waitForSelector(dialog, { state: "detached" }).catch(() => {});
  await until(inPage, () => document.querySelector(".modal-backdrop.open") === null, true);

  await inPage.click("#menu-btn");
  await inPage.click('#app-menu [data-action="about"]');
  await inPage.waitForSelector(dialog);
  await inPage.click(`${dialog} button[aria-label="Close"]`);
  await until(inPage, () => document.querySelector(".modal-backdrop.open") === null, true);

  await inPage.focus("#preset-name");
  await inPage.keyboard.press("Enter");
  await until(inPage, isOpen, true, "#preset-menu");
  await until(inPage, focusedAction, "browser");
  await inPage.keyboard.press("ArrowDown");
  await until(inPage, focusedAction, "copy");
  await inPage.keyboard.press("Escape");
  await until(inPage, isOpen, false, "#preset-menu");
  assert.equal(
    (pair.hostOutput().match(/forwarded/g) ?? []).length,
    forwardedBefore,
    pair
      .hostOutput()
      .match(/forwarded \w+/g)
      ?.join(),
  );
});

test("the preset search filters by name, and a preset named with markup shows as text", async () => {
  await inPage.click("#preset-name");
  await inPage.click('#preset-menu [data-action="browser"]');
  const results = () => [...document.querySelectorAll("#preset-results .menu-item .label")].map((e) => e.textContent);
  await inPage.fill("#preset-menu .preset-search", "SIDE");
  await until(inPage, results, ["Mid-Side +3 dB Compensation", "Side Push +4"]);
  await inPage.fill("#preset-menu .preset-search", "zzz");
  await until(inPage, () => document.querySelector("#preset-results")?.textContent, "No presets match this search.");
  await inPage.fill("#preset-menu .preset-search", "img");
  await until(inPage, results, [markupName]);
  assert.equal(await inPage.locator("#preset-menu img").count(), 0);
  await inPage.keyboard.press("ArrowDown");
  await inPage.keyboard.press("Enter");
  await until(inPage, () => document.querySelector("#preset-name .preset-title")?.textContent, markupName);
  await bothShow({ iL: "+1.5", iR: "+1.5" });
  assert.equal(await inPage.evaluate(() => /** @type {any} */ (window).__markupRan), undefined);
  assert.equal(await inPage.locator("#faceplate img").count(), 0);
});

// Centres and sizes of the faceplate's controls, in faceplate pixels.
const LAYOUT = [
  ["#undo-btn", 35, 14, 44, 22],
  ["#redo-btn", 83, 14, 44, 22],
  ["#ab-toggle", 131, 14, 48, 22],
  [".preset-group", 268, 14, 204, 28],
  ["#preset-name", 268, 14, 148, 28],
  ["#menu-btn", 1238, 14, 28, 28],
  ['.knob[data-key="iL"]', 414, 121, 58, 58],
  ['.knob[data-key="iR"]', 560, 121, 58, 58],
  ['.knob[data-key="oL"]', 414, 243, 58, 58],
  ['.knob[data-key="oR"]', 560, 243, 58, 58],
  ['.knob[data-key="iM"]', 706, 121, 58, 58],
  ['.knob[data-key="iS"]', 852, 121, 58, 58],
  ['.knob[data-key="oM"]', 706, 243, 58, 58],
  ['.knob[data-key="oS"]', 852, 243, 58, 58],
  ['.switch[data-link="inLR"]', 487, 121, 28, 28],
  ['.switch[data-link="outLR"]', 487, 243, 28, 28],
  ['.switch[data-link="inMS"]', 779, 121, 28, 28],
  ['.switch[data-link="outMS"]', 779, 243, 28, 28],
  ['.switch[data-ungroup="stereo"]', 487, 182, 28, 28],
  ['.switch[data-ungroup="ms"]', 779, 182, 28, 28],
  ["#swap-switch", 633, 182, 28, 28],
  ['.switch[data-bypass="stereo"]', 342, 182, 28, 28],
  ['.switch[data-bypass="ms"]', 924, 182, 28, 28],
  [".meter-input-peak", 105, 171, 104, 214],
  [".meter-input-rms", 238, 171, 104, 214],
  [".meter-output-peak", 1028, 171, 104, 214],
  [".meter-output-rms", 1161, 171, 104, 214],
  [".trim-in", 171.5, 171, 51, 214],
  [".trim-out", 1094.5, 171, 51, 214],
];

test("the controls stand within a pixel of their places", async () => {
  const misplaced = [];
  for (const [selector, x, y, width, height] of LAYOUT) {
    const at = await centreOf(inPage, /** @type {string} */ (selector));
    const off = [
      at.x - /** @type {number} */ (x),
      at.y - /** @type {number} */ (y),
      at.width - /** @type {number} */ (width),
      at.height - /** @type {number} */ (height),
    ];
    if (off.some((d) => Math.abs(d) > 1)) misplaced.push(`${selector} at ${at.x},${at.y} ${at.width}x${at.height}`);
  }
  assert.deepEqual(misplaced, []);
});

test("menus and About stay inside the faceplate at 80 % and 200 %", async () => {
  for (const scale of [0.8, 2]) {
    await inPage.setViewportSize({
      width: Math.round(FACEPLATE.width * scale),
      height: Math.round(FACEPLATE.height * scale),
    });
    await inPage.waitForTimeout(150);
    const face = await inPage.locator("#faceplate").boundingBox();
    assert.ok(face && Math.abs(face.width - FACEPLATE.width * scale) <= 1, `faceplate ${face?.width} at ${scale}`);
    /** @param {string} selector */
    const inside = async (selector) => {
      const box = await inPage.locator(selector).boundingBox();
      assert.ok(box && face, selector);
      const fits =
        box.x >= face.x - 0.5 &&
        box.y >= face.y - 0.5 &&
        box.x + box.width <= face.x + face.width + 0.5 &&
        box.y + box.height <= face.y + face.height + 0.5;
      assert.ok(fits, `${selector} at ${scale}: ${JSON.stringify(box)} outside ${JSON.stringify(face)}`);
    };
    await inPage.click("#menu-btn");
    await inside("#app-menu");
    await inPage.click('#app-menu [data-action="group"]');
    await inside("#group-menu");
    await inPage.keyboard.press("Escape");
    await inPage.click("#preset-name");
    if (!(await inPage.locator("#preset-menu .preset-browser").isVisible()))
      await inPage.click('#preset-menu [data-action="browser"]');
    await inside("#preset-menu");
    await inPage.keyboard.press("Escape");
    await inPage.keyboard.press("Escape");
    await inPage.click("#menu-btn");
    await inPage.click('#app-menu [data-action="about"]');
    await inside(".modal-backdrop.open [role=dialog]");
    await inPage.keyboard.press("Escape");
  }
  await inPage.setViewportSize(FACEPLATE);
});

test("a meter stream rewrites no text that has not changed, and an idle page runs no animation frames", async () => {
  await pair.host("signal?amplitude=0.25");
  await inPage.waitForTimeout(600);
  const unchanged = await inPage.evaluate(
    () =>
      new Promise((resolve) => {
        /** @type {Map<Node, string>} */
        const last = new Map();
        const texts = [...document.querySelectorAll(".readout, .knob-value, .trim-cap")];
        for (const t of texts) last.set(t, t.textContent ?? "");
        let rewrites = 0;
        let same = 0;
        const observer = new MutationObserver((records) => {
          const touched = new Set();
          for (const r of records) {
            const owner = texts.find((t) => t.contains(r.target));
            if (owner) touched.add(owner);
          }
          for (const t of touched) {
            rewrites++;
            if (last.get(t) === t.textContent) same++;
            last.set(t, t.textContent ?? "");
          }
        });
        observer.observe(document.querySelector("#faceplate") ?? document.body, {
          subtree: true,
          childList: true,
          characterData: true,
        });
        setTimeout(() => {
          observer.disconnect();
          resolve({ rewrites, same });
        }, 2000);
      }),
  );
  assert.equal(/** @type {any} */ (unchanged).same, 0, JSON.stringify(unchanged));
  assert.ok(/** @type {any} */ (unchanged).rewrites > 0, "the meters wrote nothing at all");

  await pair.host("pause?end=0&on=1");
  await pair.host("pause?end=1&on=1");
  await inPage.waitForTimeout(2500);
  const frames = await inPage.evaluate(async () => {
    const w = /** @type {any} */ (window);
    const start = w.__frames;
    await new Promise((r) => setTimeout(r, 1500));
    return w.__frames - start;
  });
  await pair.host("pause?end=0&on=0");
  await pair.host("pause?end=1&on=0");
  assert.equal(frames, 0);
});

test("host automation just after a preset load keeps the output gains compensating the input gains", async () => {
  const compensation = [];
  for (let round = 0; round < 3; round++) {
    // The in gains start away from the preset's, so that the pages showing its values proves the load has landed.
    for (const id of ["gainInL", "gainInR"]) await pair.host(`automate?end=0&param=${id}&value=${normalised(0)}`);
    await bothShow({ iL: "0.0", iR: "0.0" });
    await inPage.click("#preset-name");
    await until(inPage, isOpen, true, "#preset-menu");
    if (!(await inPage.locator("#preset-menu .preset-search").isVisible()))
      await inPage.click('#preset-menu [data-action="browser"]');
    await inPage.fill("#preset-menu .preset-search", "img");
    await until(inPage, () => document.querySelectorAll("#preset-results .menu-item").length, 1);
    await inPage.keyboard.press("ArrowDown");
    await inPage.keyboard.press("Enter");
    await bothShow({ iL: "+1.5", iR: "+1.5" });
    for (const id of ["gainInL", "gainInR"]) await pair.host(`automate?end=0&param=${id}&value=${normalised(0)}`);
    await inPage.waitForTimeout(500);
    for (const end of [0, 1]) compensation.push((await pair.host(`parameter?end=${end}&param=gainOutL`)).text);
  }
  assert.deepEqual(compensation, Array(6).fill("0.0000000"));
});

test("no page logged an error", () => {
  assert.deepEqual(pair.errors, []);
});
