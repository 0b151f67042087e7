// `ruzur serve` in headless Chromium, as a person uses it: the listing, its filter, a document,
// its next and last pages, a footnote link, a download. Screenshots go to OUT_DIR.
//
//   node serve_browser_test.js RUZUR OUT_DIR      (puppeteer-core resolvable from NODE_PATH)
"use strict";
const { spawn, spawnSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { step, assert, counts, launchChromium } = require("./browser_support.js");

const [ruzur, outDir] = process.argv.slice(2).map((p) => path.resolve(p));

// An extended sequence: 0x1D, its length from the type byte on, type, data, trailer.
function seq(type, data) {
  const n = data.length + 4;
  return Buffer.concat([Buffer.from([0x1d, n & 255, n >> 8, type]), data,
                        Buffer.from([n & 255, n >> 8, 0x1d])]);
}
function footnote(number, text) {
  const record = Buffer.from([0x1d, 0x09, 0, 0x03, 0, 0, number, 0, 0x30, 0x09, 0, 0x1d]);
  return seq(3, Buffer.concat([Buffer.alloc(5), record, Buffer.from(text)]));
}
// WordStar 7: 300 paragraphs, a footnote in every tenth, a bold word in each.
function documentWithNotes() {
  const parts = [seq(0, Buffer.from([0x70]))];
  let note = 0;
  for (let i = 1; i <= 300; i++) {
    parts.push(Buffer.from(`Paragraph \x02${i}\x02 of the minutes`));
    if (i % 10 === 7) parts.push(footnote(++note, `Footnote ${note}, to paragraph ${i}.`));
    parts.push(Buffer.from(", recorded as read.\r\n"));
  }
  parts.push(Buffer.from([0x1a]));
  return Buffer.concat(parts);
}


async function main() {
  fs.mkdirSync(outDir, { recursive: true });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "ruzur-browser-"));
  const root = path.join(work, "archive");
  fs.mkdirSync(path.join(root, "minutes"), { recursive: true });
  fs.writeFileSync(path.join(root, "minutes", "minutes.ws"), documentWithNotes());
  const examples = path.join(__dirname, "..", "examples");
  for (const name of ["letter.ws", "report.ws"])
    fs.copyFileSync(path.join(examples, name), path.join(root, name));

  const server = spawn(ruzur, ["serve", root, "--port", "0", "--page-paragraphs", "50"],
                       { stdio: ["ignore", "pipe", "inherit"] });
  const url = await new Promise((resolve, reject) => {
    let text = "";
    server.stdout.on("data", (d) => {
      text += d;
      const m = text.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (m) resolve(m[0]);
    });
    server.on("exit", () => reject(new Error("the server ended: " + text)));
  });

  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "ruzur-chromium-"));
  const browser = await launchChromium(profile, 1100, 900);
  const page = await browser.newPage();
  const problems = [];
  page.on("console", (m) => { if (m.type() === "error") problems.push(m.text()); });
  page.on("pageerror", (e) => problems.push(String(e)));
  const shot = (name) => page.screenshot({ path: path.join(outDir, name + ".png") });
  const text = (selector) => page.$eval(selector, (e) => e.textContent);

  await step("the listing shows the documents and the directory", async () => {
    await page.goto(url, { waitUntil: "load" });
    const names = await page.$$eval("#entries tbody td:first-child a", (as) => as.map((a) => a.textContent));
    assert(JSON.stringify(names) === JSON.stringify(["minutes/", "letter.ws", "report.ws"]), names);
    await shot("listing");
  });

  await step("the filter box hides what does not match", async () => {
    await page.type("#filter", "REP");
    const visible = await page.$$eval("#entries tbody tr",
      (rows) => rows.filter((r) => !r.hidden).map((r) => r.cells[0].textContent));
    assert(JSON.stringify(visible) === JSON.stringify(["report.ws"]), visible);
    assert((await text("#shown")) === "1 entry of 3", await text("#shown"));
    await shot("filtered");
  });

  await step("a document opens on its first page", async () => {
    await page.goto(url, { waitUntil: "load" });
    await Promise.all([page.waitForNavigation(), page.click('a[href="/minutes/"]')]);
    await Promise.all([page.waitForNavigation(), page.click('a[href="/minutes/minutes.ws"]')]);
    assert((await text(".pager .at")) === "Page 1 of 6", await text(".pager .at"));
    const first = await text("#document p");
    assert(first.startsWith("Paragraph 1 of the minutes"), first);
    // The renderer's own style sheet applies: its footnotes section has a rule.
    const border = await page.$eval("section.footnotes", (e) => getComputedStyle(e).borderTopStyle);
    assert(border === "solid", border);
    await shot("document");
  });

  await step("next and last pages", async () => {
    await Promise.all([page.waitForNavigation(), page.click('a[rel="next"]')]);
    assert((await text(".pager .at")) === "Page 2 of 6", await text(".pager .at"));
    assert((await text("#document p")).startsWith("Paragraph 51 "), await text("#document p"));
    await Promise.all([page.waitForNavigation(), page.click('a[rel="last"]')]);
    assert((await text(".pager .at")) === "Page 6 of 6", await text(".pager .at"));
    assert((await text("#document p")).startsWith("Paragraph 251 "), await text("#document p"));
    await shot("last-page");
  });

  await step("go to a page by number", async () => {
    await page.$eval(".pager input[name=page]", (e) => { e.value = "3"; });
    await Promise.all([page.waitForNavigation(), page.click(".pager button")]);
    assert((await text(".pager .at")) === "Page 3 of 6", await text(".pager .at"));
  });

  await step("a footnote link leads to the page's footnote", async () => {
    await page.click('#document a[href^="#fn"]');
    await new Promise((r) => setTimeout(r, 300));
    const hash = await page.evaluate(() => location.hash);
    assert(/^#fn\d+$/.test(hash), hash);
    const note = await page.$eval(hash, (e) => {
      const box = e.getBoundingClientRect();
      return { text: e.textContent, inView: box.top >= 0 && box.top < innerHeight };
    });
    assert(note.text.includes("Footnote 11, to paragraph 107."), note.text);
    assert(note.inView, "the footnote is not scrolled into view");
    await shot("footnote");
  });

  await step("a download is the converter's output", async () => {
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "ruzur-downloads-"));
    const cdp = await page.target().createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
    await page.click('.downloads a[href="?format=markdown"]');
    let file = path.join(downloads, "minutes.md");
    for (let i = 0; i < 100 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 100));
    assert(fs.existsSync(file), "no minutes.md in " + fs.readdirSync(downloads));
    const expected = spawnSync(ruzur, ["-t", "markdown", "minutes/minutes.ws"], { cwd: root }).stdout;
    assert(Buffer.compare(fs.readFileSync(file), expected) === 0, "the download differs");
  });

  await step("no script errors and nothing blocked by the policy", async () => {
    assert(problems.length === 0, problems.join("\n"));
  });

  await browser.close();
  server.kill("SIGTERM");
  await new Promise((r) => server.on("exit", r));
  fs.rmSync(work, { recursive: true, force: true });
  fs.rmSync(profile, { recursive: true, force: true });
  console.log(`${counts.passed} passed, ${counts.failed} failed`);
  process.exit(counts.failed ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
