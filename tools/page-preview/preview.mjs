// Serves the built page with the scripted native side and takes one headless screenshot per scene.
// Usage: node tools/page-preview/preview.mjs [out-dir] [scene[@scale]...]
import { createServer } from "node:http";
import { readFile, mkdir } from "node:fs/promises";
import { execFile } from "node:child_process";
import { dirname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const run = promisify(execFile);
// Debian's browser; scripts/lib.sh lists it as a preview package.
const here = dirname(fileURLToPath(import.meta.url));
const pageDir = join(here, "..", "..", "build", "page");
const outDir = process.argv[2] ?? join(here, "..", "..", "build", "page-preview");
const scenes = process.argv.slice(3).length
  ? process.argv.slice(3)
  : [
      "alone",
      "paired",
      "swapped",
      "bypassed",
      "frozen",
      "dimmed",
      "ungrouped",
      "appmenu",
      "groupmenu",
      "presetmenu",
      "browser",
      "about",
      "editor",
      "paired@0.8",
      "paired@2",
      "appmenu@2",
      "about@0.8",
    ];
const types = {
  ".html": "text/html; charset=utf-8",
  ".woff2": "font/woff2",
  ".png": "image/png",
  ".js": "text/javascript",
};

const native = await readFile(join(here, "native.js"), "utf8");
const server = createServer(async (req, res) => {
  const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
  const file = path === "/" ? "/brnnck.html" : path;
  try {
    let body = await readFile(join(pageDir, normalize(file).replace(/^(\.\.[/\\])+/, "")));
    if (file === "/brnnck.html")
      body = Buffer.from(body.toString("utf8").replace("<head>", () => `<head><script>${native}</script>`));
    res.writeHead(200, {
      "content-type": types[file.slice(file.lastIndexOf("."))] ?? "application/octet-stream",
    });
    res.end(body);
  } catch {
    res.writeHead(404);
    res.end();
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(undefined)));
const port = /** @type {import("node:net").AddressInfo} */ (server.address()).port;
await mkdir(outDir, { recursive: true });
for (const wanted of scenes) {
  const [scene, scaleText] = wanted.split("@");
  const scale = Number(scaleText || 1);
  const width = Math.round(1266 * scale);
  const height = Math.round(366 * scale);
  const file = join(outDir, wanted.replace("@", "-") + ".png");
  const url = `http://127.0.0.1:${port}/?dpr=1.00&scene=${scene}&ui=${scale}&update=${scene === "appmenu" ? 1 : ""}&log=${scene === "drag" ? 1 : ""}`;
  if (process.env.PREVIEW_ENGINE === "webkit") {
    // The Linux editor's engine: WebKitGTK through its GObject bindings, on a virtual display.
    await run("xvfb-run", [
      "-a",
      "/usr/bin/python3",
      join(here, "webkit_shot.py"),
      url,
      file,
      String(width),
      String(height),
    ]);
  } else {
    const { stderr } = await run("chromium", [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--hide-scrollbars",
      "--force-device-scale-factor=1",
      `--window-size=${width},${height}`,
      "--virtual-time-budget=4000",
      `--screenshot=${file}`,
      "--enable-logging=stderr",
      "--v=0",
      url,
    ]);
    for (const line of stderr.split("\n"))
      if (line.includes("CONSOLE")) console.log("  " + line.replace(/^.*CONSOLE/, "console"));
  }
  console.log(file);
}
server.close();
