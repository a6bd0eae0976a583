// A newer release lights the page: the menu button's dot, and in the open menu the Update row with its lamp and
// "Available". The bridge host's real update checker asks a loopback server of this script that offers 9.9.9; a
// headless browser shows the page, opens the menu and keeps a screenshot of the lit row.
//
//   node --experimental-websocket update_lamp.mjs BRIDGEHOST SCREENSHOT.png
//
// Exits 0 when both lit, 1 otherwise (with the reason on stderr).
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [bridgehost, screenshotPath] = process.argv.slice(2);
const waitLimitMs = 30000;
const sleep = (/** @type {number} */ ms) => new Promise((done) => setTimeout(done, ms));

/** @param {() => Promise<unknown>} probe @param {string} what */
async function waitFor(probe, what) {
  const giveUp = Date.now() + waitLimitMs;
  for (;;) {
    const value = await probe().catch(() => undefined);
    if (value) return value;
    if (Date.now() > giveUp) throw new Error("waited in vain for " + what);
    await sleep(100);
  }
}

const manifest = JSON.stringify({
  schema_version: 1,
  product: "brnnck",
  notification_enabled: true,
  targets: { "linux-x64": { channel: "stable", version: "9.9.9" } },
});
let manifestRequests = 0;
const manifestServer = createServer((_, response) => {
  manifestRequests += 1;
  response.writeHead(200, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(manifest) });
  response.end(manifest);
});
await new Promise((done) => manifestServer.listen(0, "127.0.0.1", () => done(undefined)));
const manifestAddress = `http://127.0.0.1:${/** @type {any} */ (manifestServer.address()).port}/manifest.json`;

const scratch = await mkdtemp(join(tmpdir(), "update-lamp-"));
const host = spawn(bridgehost, ["--seconds", "90", "--update-manifest", manifestAddress], {
  stdio: ["ignore", "pipe", "inherit"],
});
let hostOutput = "";
host.stdout.on("data", (chunk) => (hostOutput += chunk));
const browser = spawn(
  "chromium",
  [
    "--headless=new",
    "--no-sandbox",
    "--disable-gpu",
    "--window-size=1100,700",
    "--remote-debugging-port=0",
    `--user-data-dir=${join(scratch, "browser")}`,
    "about:blank",
  ],
  { stdio: "ignore" },
);

let failure = "";
try {
  const pageAddress = await waitFor(async () => /listening (\S+)/.exec(hostOutput)?.[1], "the bridge host to listen");
  const debugPort = await waitFor(
    async () => (await readFile(join(scratch, "browser", "DevToolsActivePort"), "utf8")).split("\n")[0],
    "the browser's debugging port",
  );
  const target = await (
    await fetch(`http://127.0.0.1:${debugPort}/json/new?${pageAddress}?end=0`, { method: "PUT" })
  ).json();

  const socket = new WebSocket(target.webSocketDebuggerUrl);
  await new Promise((done, fail) => {
    socket.onopen = done;
    socket.onerror = fail;
  });
  let nextId = 0;
  /** @type {Map<number, (message: any) => void>} */
  const replies = new Map();
  socket.onmessage = (event) => {
    const message = JSON.parse(String(event.data));
    replies.get(message.id)?.(message);
    replies.delete(message.id);
  };
  /** @param {string} method @param {object} params @returns {Promise<any>} */
  const send = (method, params = {}) =>
    new Promise((done) => {
      const id = ++nextId;
      replies.set(id, done);
      socket.send(JSON.stringify({ id, method, params }));
    });
  /** @param {string} expression */
  const evaluate = async (expression) =>
    (await send("Runtime.evaluate", { expression, returnByValue: true })).result?.result?.value;

  await waitFor(
    () =>
      evaluate(`(() => {
      const dot = document.querySelector("#menu-btn[data-system-tone='red'] .menu-dot");
      return dot !== null && getComputedStyle(dot).display !== "none";
    })()`),
    "the menu button's dot to light",
  );
  await evaluate(`document.querySelector("#menu-btn").click()`);
  const row = await waitFor(
    () =>
      evaluate(`(() => {
      const row = document.querySelector(".menu-item.update-available");
      if (row === null || row.offsetParent === null || row.querySelector(".lamp-dot") === null) return "";
      return row.textContent;
    })()`),
    "the open menu's Update row to light",
  );
  if (!String(row).includes("Available")) failure = `the Update row reads "${row}"`;
  if (manifestRequests < 1) failure = "the manifest was never asked for";

  const shot = await send("Page.captureScreenshot", { format: "png" });
  await writeFile(screenshotPath, Buffer.from(shot.result.data, "base64"));
  socket.close();
} catch (error) {
  failure = String(error instanceof Error ? error.message : error);
} finally {
  const browserGone = new Promise((done) => (browser.exitCode !== null ? done(undefined) : browser.once("exit", done)));
  browser.kill();
  host.kill();
  await browserGone;
  manifestServer.close();
  await rm(scratch, { recursive: true, force: true });
}
if (failure) {
  console.error("update lamp: " + failure);
  process.exit(1);
}
console.log("update lamp: the dot and the Update row are lit");
