// The WebAssembly module in Node against the native converter: the examples and every corpus
// file in every format the module has, byte for byte. The module stores its packages'
// members, so DOCX and ODT are compared with the converter linked with the stored zip writer
// (RUZUR_STORED), and that converter's members with those the deflating one (RUZUR) writes.
//
//   node node_test.js WEB_DIR RUZUR RUZUR_STORED EXAMPLES_DIR CORPUS_DIR
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { spawnSync } = require("child_process");
const fs = require("fs");
const path = require("path");
const { zipMembers } = require("./zip_members.js");

const [webDir, ruzur, ruzurStored, examplesDir, corpusDir] = process.argv.slice(2).map((p) => path.resolve(p));
const { createRuzur } = require(path.join(webDir, "ruzur.js"));

// The native converter's output for one file, run in the file's directory on its bare name, so
// that the name it records (JSON's source, the title) is the one the module is given.
function native(cli, file, args) {
  const run = spawnSync(cli, [...args, "-o", "-", path.basename(file)], {
    cwd: path.dirname(file), maxBuffer: 1 << 28,
  });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr.toString() };
}

function inputs() {
  const list = fs.readdirSync(examplesDir).filter((n) => n.endsWith(".ws")).map((n) => path.join(examplesDir, n));
  if (fs.existsSync(corpusDir))
    for (const name of fs.readdirSync(corpusDir).sort()) {
      const file = path.join(corpusDir, name);
      if (fs.statSync(file).isFile()) list.push(file);
    }
  return list;
}

// A WordStar 4 document of about `size` bytes: numbered paragraphs with a bold word in each.
function longDocument(size) {
  const parts = [];
  for (let i = 0, n = 0; n < size; i++) {
    const line = Buffer.from(`Paragraph \x02${i}\x02 of a long letter, which goes on for a while.\r\n`, "latin1");
    parts.push(line);
    n += line.length;
  }
  parts.push(Buffer.from([0x1a]));
  return Buffer.concat(parts);
}

let ruzurModule;
test.before(async () => {
  ruzurModule = await createRuzur();
});

test("the module has every native format but the PDF", () => {
  const listed = spawnSync(ruzur, ["--list-formats"]).stdout.toString();
  const nativeFormats = listed.split("\n").map((l) => l.split(/\s+/)[0]).filter((n) => n && n !== "pdf");
  assert.deepEqual(ruzurModule.formats().map((f) => f.name), nativeFormats);
  const docx = ruzurModule.formats().find((f) => f.name === "docx");
  assert.deepEqual([docx.extension, docx.binary], ["docx", true]);
});

test("every input in every format: the converter's bytes", () => {
  const files = inputs();
  assert.ok(files.length >= 2);
  if (!fs.existsSync(corpusDir)) console.log(`# no corpus at ${corpusDir}: the examples only`);
  let compared = 0;
  for (const file of files) {
    const bytes = fs.readFileSync(file);
    const name = path.basename(file);
    for (const format of ruzurModule.formats()) {
      const expected = native(ruzurStored, file, ["-t", format.name]);
      assert.equal(expected.status, 0, `${name} ${format.name}: ${expected.stderr}`);
      const got = ruzurModule.convert(bytes, format.name, { name });
      assert.ok(Buffer.from(got).equals(expected.stdout), `${name} as ${format.name} differs from the converter's`);
      compared++;
    }
  }
  console.log(`# ${files.length} inputs, ${compared} outputs compared`);
});

test("the stored packages hold the members the converter deflates", () => {
  for (const file of inputs().slice(0, 6))
    for (const format of ["docx", "odt"]) {
      const deflated = zipMembers(native(ruzur, file, ["-t", format]).stdout);
      const stored = zipMembers(native(ruzurStored, file, ["-t", format]).stdout);
      assert.deepEqual(stored.map((m) => m.name), deflated.map((m) => m.name));
      for (const [i, m] of stored.entries()) {
        assert.equal(m.method, 0, `${m.name} stored`);
        assert.equal(m.flags & 8, 0, `${m.name}: sizes in its local header, no data descriptor`);
        assert.ok(m.data.equals(deflated[i].data), `${path.basename(file)} ${format} ${m.name}`);
        assert.equal(m.crc, deflated[i].crc);
      }
      assert.ok(deflated.some((m) => m.method === 8), "the converter deflates");
    }
});

test("identify names the converter's file type", () => {
  for (const file of inputs()) {
    const expected = spawnSync(ruzur, ["--identify", path.basename(file)], { cwd: path.dirname(file) });
    const type = expected.stdout.toString().trim().replace(/^.*?: /, "");
    assert.equal(ruzurModule.identify(fs.readFileSync(file)), type, path.basename(file));
  }
});

test("options: a code page, a forced file type, the default font as named", () => {
  const letter = path.join(examplesDir, "letter.ws");
  const cases = [
    ["text", ["--codepage", "cp850"], { codepage: "cp850" }],
    ["html", ["--codepage", "koi8-r"], { codepage: "koi8-r" }], // through the toolchain's iconv
    ["json", ["--type", "WordStar 7"], { fileType: "WordStar 7" }],
    ["rtf", ["--keep-default-font"], { keepDefaultFont: true }],
  ];
  for (const [format, args, options] of cases) {
    const expected = native(ruzurStored, letter, ["-t", format, ...args]);
    assert.equal(expected.status, 0, expected.stderr);
    const got = ruzurModule.convert(fs.readFileSync(letter), format, { name: "letter.ws", ...options });
    assert.ok(Buffer.from(got).equals(expected.stdout), `${format} with ${args.join(" ")}`);
  }
});

test("refusals: the reason, as a RuzurError", () => {
  const letter = fs.readFileSync(path.join(examplesDir, "letter.ws"));
  const png = Buffer.concat([Buffer.from("89504e470d0a1a0a0000000d49484452", "hex"), Buffer.alloc(64)]);
  const cases = [
    [() => ruzurModule.convert(png, "html"), /^not a WordStar document \(a PNG image\)$/],
    [() => ruzurModule.identify(png), /PNG image/],
    [() => ruzurModule.convert(letter, "pdf"), /unknown output format 'pdf'/],
    [() => ruzurModule.convert(letter, "text", { codepage: "no-such-page" }), /unknown code page 'no-such-page'/],
    [() => ruzurModule.convert(letter, "text", { fileType: "WordStar 9" }), /unknown file type/],
  ];
  for (const [call, reason] of cases) assert.throws(call, { name: "RuzurError", message: reason });
  // A type given by hand reads even a file with another format's signature, as the converter does.
  assert.ok(ruzurModule.convert(png, "text", { fileType: "ws4" }).length > 0);
  // The module is still sound after the failures.
  assert.equal(ruzurModule.identify(letter), "WordStar 4 and Below");
});

test("progress rises to the end of a long document, and an empty one converts", () => {
  const doc = longDocument(2 << 20);
  for (const format of ["html", "rtf"]) { // RTF reads the document twice
    const seen = [];
    const out = ruzurModule.convert(doc, format, { name: "long.ws", onProgress: (d) => seen.push(d) });
    assert.ok(out.length > doc.length / 2);
    assert.ok(seen.length > 10, `${format}: ${seen.length} reports`);
    assert.ok(seen.every((d, i) => d > 0 && d <= 1 && (i === 0 || d >= seen[i - 1])), `${format}: ${seen}`);
    assert.ok(seen.at(-1) > 0.9, `${format} ends at ${seen.at(-1)}`);
  }
  assert.equal(new TextDecoder().decode(ruzurModule.convert(new Uint8Array(0), "text")), "");
});

test("zip: the outputs as stored members, in order", () => {
  const entries = [
    { name: "a.txt", bytes: Buffer.from("first\n") },
    { name: "dir/b.html", bytes: Buffer.from("<p>second</p>\n") },
    { name: "empty", bytes: new Uint8Array(0) },
  ];
  const members = zipMembers(ruzurModule.zip(entries));
  assert.deepEqual(members.map((m) => [m.name, m.method, m.data.toString()]),
                   entries.map((e) => [e.name, 0, Buffer.from(e.bytes).toString()]));
});
