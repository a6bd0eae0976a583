// The playing pair of the bridge host with one browser page on each end, and the small helpers the browser tests
// share. Every test speaks to the real bridges: the pages' natives, the host's levels and its automation.
import { chromium } from "playwright-core";
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const FACEPLATE = { width: 1266, height: 366 };

/** Counts the page's animation frames and keeps every console error, from before the page's first script. */
function instrument() {
  const w = /** @type {any} */ (window);
  w.__frames = 0;
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => {
    w.__frames++;
    return request(callback);
  };
}

/**
 * Starts the bridge host in a scratch home (with the given user presets) and opens its two pages.
 * @param {string} hostBinary
 * @param {Record<string, string>} userPresets file name -> contents
 */
export async function openPair(hostBinary, userPresets = {}) {
  const home = mkdtempSync(join(tmpdir(), "brnnck-browser-"));
  const presets = join(home, "data", "BrennickWrapper", "Presets");
  mkdirSync(presets, { recursive: true });
  for (const [name, text] of Object.entries(userPresets)) writeFileSync(join(presets, name), text);
  const env = {
    ...process.env,
    HOME: home,
    TMPDIR: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_CACHE_HOME: join(home, "cache"),
  };
  const host = spawn(hostBinary, [], { env, stdio: ["pipe", "pipe", "inherit"] });
  const output = { text: "" };
  const url = await new Promise((resolve, reject) => {
    host.on("exit", (code) => reject(new Error("the bridge host ended with " + code)));
    host.stdout.on("data", (chunk) => {
      output.text += String(chunk);
      const found = /listening (\S+)/.exec(output.text);
      if (found) resolve(found[1]);
    });
  });
  const browser = await chromium.launch({
    executablePath: process.env.BRNNCK_CHROMIUM ?? "/usr/bin/chromium",
    // Both pages stay live side by side, as two editors do: no throttling of the one without focus.
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--font-render-hinting=none",
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
    ],
  });
  /** @type {string[]} */
  const errors = [];
  const pages = [];
  for (const end of [0, 1]) {
    // A context of its own for each page: its own window, drawn and fed input as a visible editor is.
    const context = await browser.newContext({ viewport: FACEPLATE, deviceScaleFactor: 1 });
    await context.addInitScript(instrument);
    const page = await context.newPage();
    page.on("console", (m) => {
      if (m.type() === "error") errors.push(`page ${end}: ${m.text()}`);
    });
    page.on("pageerror", (e) => errors.push(`page ${end}: ${e.message}`));
    await page.goto(`${url}?end=${end}`);
    pages.push(page);
  }
  for (const page of pages) await page.waitForSelector("body.conn-paired", { timeout: 15000 });
  /** @param {string} path */
  const ask = async (path) => (await fetch(url + "__host/" + path)).json();
  return {
    url,
    pages,
    errors,
    host: ask,
    /** What the host printed so far ("end E forwarded CODE", acknowledgements). */
    hostOutput: () => output.text,
    async close() {
      await browser.close();
      host.stdin.end();
      await new Promise((resolve) => host.on("close", resolve));
      rmSync(home, { recursive: true, force: true });
    },
  };
}

/** @param {number} db */
export const normalised = (db) => (Math.max(-24, Math.min(24, db)) + 24) / 48;

/**
 * Waits until the function, run in the page, returns the expected value (compared as JSON).
 * @param {import("playwright-core").Page} page @param {Function} read @param {unknown} expected @param {unknown} [arg]
 */
export async function until(page, read, expected, arg, timeout = 4000) {
  const wanted = JSON.stringify(expected);
  const started = Date.now();
  let last;
  for (;;) {
    last = await page.evaluate(/** @type {any} */ (read), arg);
    if (JSON.stringify(last) === wanted) return;
    if (Date.now() - started > timeout) throw new Error(`expected ${wanted}, the page shows ${JSON.stringify(last)}`);
    await page.waitForTimeout(40);
  }
}

/** The value labels of the eight knobs, by control key. */
export function knobTexts() {
  /** @type {Record<string, string>} */
  const texts = {};
  for (const label of document.querySelectorAll(".knob-value")) {
    const key = /** @type {HTMLElement} */ (label).dataset.key ?? "";
    texts[key] = label.textContent ?? "";
  }
  return texts;
}

/**
 * Waits until the listed knobs of the page show the given texts.
 * @param {import("playwright-core").Page} page @param {Record<string, string>} wanted
 */
export async function knobsShow(page, wanted) {
  await until(
    page,
    (/** @type {string[]} */ keys) =>
      Object.fromEntries(keys.map((k) => [k, document.querySelector(`.knob-value[data-key="${k}"]`)?.textContent])),
    wanted,
    Object.keys(wanted),
  );
}

/** @param {import("playwright-core").Page} page @param {string} selector */
export async function centreOf(page, selector) {
  const box = await page.locator(selector).first().boundingBox();
  if (!box) throw new Error("not shown: " + selector);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2, width: box.width, height: box.height };
}

/**
 * A left-button drag from the element's centre by dy pixels (negative is up), in small steps.
 * @param {import("playwright-core").Page} page @param {string} selector @param {number} dy
 */
export async function drag(page, selector, dy, { shift = false } = {}) {
  const { x, y } = await centreOf(page, selector);
  await page.mouse.move(x, y);
  if (shift) await page.keyboard.down("Shift");
  await page.mouse.down();
  const steps = 20;
  for (let i = 1; i <= steps; i++) await page.mouse.move(x, y + (dy * i) / steps);
  await page.mouse.up();
  if (shift) await page.keyboard.up("Shift");
}

/**
 * Calls a native function the way the page does and returns its answer.
 * @param {import("playwright-core").Page} page @param {string} name @param {unknown[]} params
 */
export function callNative(page, name, params) {
  return page.evaluate(
    ({ name, params }) =>
      new Promise((resolve) => {
        const backend = /** @type {any} */ (window).__JUCE__.backend;
        const id = 900000 + Math.floor(Math.random() * 99999);
        backend.addEventListener("__juce__complete", (/** @type {any} */ p) => {
          if (p.promiseId === id) resolve(p.result);
        });
        backend.emitEvent("__juce__invoke", { name, params, resultId: id });
      }),
    { name, params },
  );
}
