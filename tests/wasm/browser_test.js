// The browser converter's page in headless Chromium, served from 127.0.0.1 as a static site:
// a file dropped and one chosen, each row's detected type, the HTML shown in the page, a DOCX
// downloaded (the converter's bytes, packages stored as in the module), the error row of a
// PNG, and every file as a zip. The screenshot of the page goes to OUT_DIR/page.png.
//
//   node browser_test.js WEB_DIR RUZUR_STORED EXAMPLES_DIR CORPUS_DIR OUT_DIR
//   (puppeteer-core resolvable from NODE_PATH)
"use strict";
const { spawnSync } = require("child_process");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const { step, assert, counts, launchChromium } = require("../browser_support.js");
const { zipMembers } = require("./zip_members.js");

const [webDir, ruzur, examplesDir, corpusDir, outDir] = process.argv.slice(2).map((p) => path.resolve(p));


function converted(file, format) {
  return spawnSync(ruzur, ["-t", format, "-o", "-", path.basename(file)], { cwd: path.dirname(file) }).stdout;
}

// The page's files and nothing else, as any static server would give them.
function serve(dir) {
  const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm" };
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, "http://x").pathname).replace(/^\/$/, "/index.html");
    const file = path.join(dir, path.normalize(name));
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function waitForFile(file) {
  for (let i = 0; i < 200; i++) {
    if (fs.existsSync(file) && !fs.existsSync(file + ".crdownload")) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no ${path.basename(file)} in ${fs.readdirSync(path.dirname(file))}`);
}

async function main() {
  fs.mkdirSync(outDir, { recursive: true });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "ruzur-web-"));
  const letter = path.join(examplesDir, "letter.ws");
  const report = path.join(examplesDir, "report.ws");
  const png = path.join(work, "scan.png");
  fs.writeFileSync(png, Buffer.concat([Buffer.from("89504e470d0a1a0a0000000d49484452", "hex"), Buffer.alloc(64)]));
  // A few real documents when the corpus is there.
  const corpus = fs.existsSync(corpusDir)
    ? ["cpmc_ERROR.DOC", "kaypro_usk8.doc", "romwbw_cpm3fix.pat"].map((n) => path.join(corpusDir, n)).filter(fs.existsSync)
    : [];

  const server = await serve(webDir);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "ruzur-chromium-"));
  const browser = await launchChromium(profile, 1200, 1000);
  const page = await browser.newPage();
  const problems = [], requests = [];
  page.on("console", (m) => { if (m.type() === "error") problems.push(m.text()); });
  page.on("pageerror", (e) => problems.push(String(e)));
  page.on("request", (r) => requests.push(r.url()));
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "ruzur-downloads-"));
  const cdp = await page.target().createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  const row = (name) => `xpath///tr[td[@class="name"][text()="${name}"]]`;
  const typeOf = async (name) => (await page.waitForSelector(`${row(name)}/td[@class="type"]`)).evaluate((e) => e.textContent);

  await step("the page starts its worker and offers the formats", async () => {
    await page.goto(url, { waitUntil: "load" });
    await page.waitForSelector("body[data-ready]", { timeout: 30000 });
    const formats = await page.$$eval("#allformat option", (os) => os.map((o) => o.value));
    assert(formats.join() === "text,markdown,html,rtf,docx,odt,json,trace", formats);
  });

  await step("a dropped file gets its row and detected type, and its HTML is shown", async () => {
    const bytes = [...fs.readFileSync(letter)];
    await page.evaluate((bytes) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], "letter.ws"));
      document.getElementById("drop").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));
    }, bytes);
    await page.waitForFunction(() => document.querySelector("#files tr .actions button"));
    assert((await typeOf("letter.ws")) === "WordStar 4 and Below", await typeOf("letter.ws"));
    await page.waitForFunction(() => document.getElementById("view").srcdoc);
    const shown = await page.$eval("#view", (f) => f.srcdoc);
    assert(shown === converted(letter, "html").toString(), "the HTML shown is not the converter's");
    const frame = await (await page.$("#view")).contentFrame();
    const text = await frame.evaluate(() => document.body.innerText);
    assert(text.includes("Dear Ms Lambert"), text.slice(0, 200));
  });

  await step("files chosen with the button, a PNG among them, each on its row", async () => {
    const input = await page.$("#choose");
    await input.uploadFile(report, png, ...corpus);
    await page.waitForFunction((n) => [...document.querySelectorAll("#files td.type")]
      .filter((td) => !td.textContent.includes("reading")).length === n, {}, 3 + corpus.length);
    assert((await typeOf("report.ws")) === "WordStar 7", await typeOf("report.ws"));
    const error = await typeOf("scan.png");
    assert(error === "Cannot be read: not a WordStar document (a PNG image)", error);
    const pngRow = await page.$(row("scan.png"));
    assert(await pngRow.evaluate((r) => r.classList.contains("error") && !r.querySelector("button")),
           "the PNG's row is not marked as an error, or offers downloads");
    await page.click(`${row("report.ws")}//button[text()="Show"]`);
    await page.waitForFunction(() => document.getElementById("viewtitle").textContent === "report.ws");
    await page.screenshot({ path: path.join(outDir, "page.png"), fullPage: true });
  });

  await step("a DOCX downloaded is the converter's", async () => {
    await page.click(`${row("letter.ws")}//button[@data-format="docx"]`);
    const file = path.join(downloads, "letter.docx");
    await waitForFile(file);
    assert(fs.readFileSync(file).equals(converted(letter, "docx")), "letter.docx differs from the converter's");
  });

  await step("all files as a zip: one member each, the PNG left out", async () => {
    await page.select("#allformat", "markdown");
    await page.click("#all");
    const file = path.join(downloads, "wordstar-markdown.zip");
    await waitForFile(file);
    const members = zipMembers(fs.readFileSync(file));
    const names = members.map((m) => m.name);
    const expected = ["letter.md", "report.md", ...corpus.map((c) => path.basename(c).replace(/\.[^.]*$/, ".md"))];
    assert(names.sort().join() === expected.sort().join(), names);
    assert(members.find((m) => m.name === "report.md").data.equals(converted(report, "markdown")), "report.md differs");
  });

  await step("the worker reports a long document's progress as it converts", async () => {
    const seen = await page.evaluate(async () => {
      const line = new TextEncoder().encode("A line of a long document, over and over again.\r\n");
      const bytes = new Uint8Array(line.length * 60000);
      for (let at = 0; at < bytes.length; at += line.length) bytes.set(line, at);
      const progress = [];
      await ask({ op: "convert", bytes, format: "html", options: { name: "long.ws" } }, (d) => progress.push(d));
      return progress;
    });
    assert(seen.length > 5 && seen.every((d, i) => d > 0 && d <= 1 && (i === 0 || d > seen[i - 1])), seen);
  });

  await step("nothing fetched but the page's own files, no script errors", async () => {
    const foreign = requests.filter((u) => !u.startsWith(url) && !u.startsWith("blob:") && !u.startsWith("data:"));
    assert(foreign.length === 0, foreign.join("\n"));
    assert(problems.length === 0, problems.join("\n"));
  });

  await browser.close();
  server.close();
  for (const dir of [work, profile, downloads]) fs.rmSync(dir, { recursive: true, force: true });
  console.log(`${counts.passed} passed, ${counts.failed} failed`);
  process.exit(counts.failed ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
