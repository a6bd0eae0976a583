// Pictures of the built page on the bridge host's playing pair. With no argument it draws the one picture that heads
// the README (the in end's page while the pair plays, with the chain driven); with a folder it draws every state of
// the faceplate there for a review of the look.
//
//   node tests/browser/screenshots.mjs [--all FOLDER] [--out FILE]
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { openPair, drag, knobsShow, normalised, FACEPLATE } from "./harness.mjs";

const hostBinary = process.env.BRNNCK_BRIDGEHOST ?? "build/release/tools/bridgehost/bridgehost";
const argument = (/** @type {string} */ flag) => {
  const at = process.argv.indexOf(flag);
  return at >= 0 ? process.argv[at + 1] : undefined;
};
const folder = argument("--all");
const headPicture = argument("--out") ?? "docs/faceplate.png";

const pair = await openPair(hostBinary);
const [inPage, outPage] = pair.pages;
const settle = (/** @type {number} */ ms = 400) => inPage.waitForTimeout(ms);

/** @param {import("playwright-core").Page} page @param {string} file */
async function shoot(page, file) {
  mkdirSync(dirname(file), { recursive: true });
  await page.screenshot({ path: file, animations: "disabled", caret: "hide" });
  console.log("wrote " + file);
}

/** The pair playing with its chain driven: a few dB on the knobs and levels moving on all four meters. */
async function playing() {
  await pair.host("signal?amplitude=0.4");
  await drag(inPage, '.knob[data-key="iL"]', -70);
  await pair.host(`automate?end=0&param=gainInS&value=${normalised(2.5)}`);
  await knobsShow(inPage, { iL: "+4.2", iS: "+2.5" });
  await settle(900);
}

try {
  if (!folder) {
    await playing();
    await inPage.mouse.move(1, 1);
    await shoot(inPage, headPicture);
  } else {
    const at = (/** @type {string} */ name) => join(folder, name + ".png");
    await settle(600);
    await shoot(inPage, at("alone"));
    await playing();
    await shoot(inPage, at("playing-in"));
    await shoot(outPage, at("playing-out"));

    await inPage.click("#swap-switch");
    await settle(500);
    await shoot(inPage, at("swapped"));
    await inPage.click("#swap-switch");
    await settle(500);

    await inPage.click('.switch[data-bypass="stereo"]');
    await settle();
    await shoot(inPage, at("stage-bypassed"));
    await inPage.click('.switch[data-bypass="stereo"]');
    await pair.host("automate?end=0&param=bypass&value=1");
    await settle();
    await shoot(inPage, at("bypassed"));
    await pair.host("automate?end=0&param=bypass&value=0");
    await settle();

    await inPage.click("#menu-btn");
    await settle(200);
    await shoot(inPage, at("menu-app"));
    await inPage.click('#app-menu [data-action="group"]');
    await settle(300);
    await shoot(inPage, at("menu-group"));
    await inPage.keyboard.press("Escape");
    await inPage.mouse.click(5, 350);
    await inPage.click("#preset-name");
    await settle(200);
    await shoot(inPage, at("menu-preset"));
    await inPage.click('#preset-menu [data-action="browser"]');
    await settle(200);
    await inPage.fill("#preset-menu .preset-search", "mid");
    await settle(200);
    await shoot(inPage, at("menu-preset-search"));
    await inPage.keyboard.press("Escape");
    await inPage.mouse.click(5, 350);

    await inPage.click("#menu-btn");
    await inPage.click('#app-menu [data-action="about"]');
    await settle(200);
    await shoot(inPage, at("about"));
    await inPage.keyboard.press("Escape");

    await inPage.setViewportSize({ width: FACEPLATE.width * 2, height: FACEPLATE.height * 2 });
    await settle(500);
    await shoot(inPage, at("scale-200"));
    await inPage.click("#menu-btn");
    await settle(200);
    await shoot(inPage, at("scale-200-menu"));
    await inPage.keyboard.press("Escape");
    await inPage.setViewportSize(FACEPLATE);
  }
  if (pair.errors.length > 0) throw new Error(pair.errors.join("\n"));
} finally {
  await pair.close();
}
