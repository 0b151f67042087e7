// What the headless Chromium tests share: named steps that report and count, and Debian's
// Chromium started as this machine needs it (no background networking: the network is closed;
// no sandbox only as root, where Chromium refuses to start with one).
"use strict";
const puppeteer = require("puppeteer-core");

const counts = { passed: 0, failed: 0 };

async function step(name, fn) {
  try {
    await fn();
    counts.passed++;
    console.log("ok  ", name);
  } catch (e) {
    counts.failed++;
    console.log("FAIL", name, "\n", e);
  }
}

function assert(condition, message) {
  if (!condition) throw new Error(message);
}

function launchChromium(profile, width, height) {
  const args = ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile, `--window-size=${width},${height}`];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  return puppeteer.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
                            headless: true, args, defaultViewport: { width, height } });
}

module.exports = { step, assert, counts, launchChromium };
