// Builds the one self-contained document: style sheet in the head, the faceplate's markup and one bundled script at
// the end of the body, CRLF line ends. Fonts and bitmaps stay separate resources under their served paths.
import { build } from "esbuild";
import { mkdir, readFile, writeFile, copyFile, readdir } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { faceplateMarkup } from "./src/markup.js";

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2] ?? join(here, "..", "build", "page");

const script = await build({
  entryPoints: [join(here, "src", "main.js")],
  bundle: true,
  format: "iife",
  target: ["chrome100", "safari15"],
  minify: true,
  write: false,
  legalComments: "none",
});
const css = await build({
  entryPoints: [join(here, "src", "styles.css")],
  bundle: true,
  minify: true,
  write: false,
  external: ["/fonts/*", "assets/*"],
  target: ["chrome100", "safari15"],
});
const js = script.outputFiles[0].text.replace(/<\/script/gi, "<\\/script");
const style = css.outputFiles[0].text;

const head = `<!doctype html>
<html lang="en" class="brnnck-starting">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, user-scalable=no">
<title>brnnck</title>
<link rel="icon" href="data:,">
<link rel="preload" href="/fonts/InterVariable.woff2" as="font" type="font/woff2" crossorigin>
<link rel="preload" href="/fonts/JetBrainsMonoVariable.woff2" as="font" type="font/woff2" crossorigin>
<link rel="preload" href="assets/3d/power_knob_integrated_cap_only_top_127frames@2x.png" as="image">
<link rel="preload" href="assets/3d/power_knob_integrated_cap_only_bottom_127frames@2x.png" as="image">
<script>(function(){function r(){document.documentElement.classList.remove("brnnck-starting")}window.__brnnckRevealStableUi=r;setTimeout(r,1200)})();</script>
<style>${style}</style>
</head>
<body>
${faceplateMarkup()}
<script>${js}</script>
</body>
</html>
`;

await mkdir(join(out, "fonts"), { recursive: true });
await mkdir(join(out, "assets", "3d"), { recursive: true });
await writeFile(join(out, "brnnck.html"), head.replace(/\r?\n/g, "\r\n"));

const modules = join(here, "node_modules");
await copyFile(join(modules, "inter-ui", "variable", "InterVariable.woff2"), join(out, "fonts", "InterVariable.woff2"));
await copyFile(
  join(modules, "@fontsource-variable", "jetbrains-mono", "files", "jetbrains-mono-latin-wght-normal.woff2"),
  join(out, "fonts", "JetBrainsMonoVariable.woff2"),
);
await copyFile(join(modules, "inter-ui", "LICENSE.txt"), join(out, "fonts", "InterVariable.LICENSE.txt"));
await copyFile(
  join(modules, "@fontsource-variable", "jetbrains-mono", "LICENSE"),
  join(out, "fonts", "JetBrainsMonoVariable.LICENSE.txt"),
);
for (const name of await readdir(join(here, "assets", "3d"))) {
  if (name.endsWith(".png")) await copyFile(join(here, "assets", "3d", name), join(out, "assets", "3d", name));
}
const size = (await readFile(join(out, "brnnck.html"))).length;
console.log(`brnnck.html ${size} bytes`);
