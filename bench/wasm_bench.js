// The WebAssembly module's throughput in Node against the native converter on one document
// (the corpus document of bench_docgen), format by format: MB/s of input, the fastest of RUNS
// runs each, the native converter on one thread (-j 1, as the module works) and on two (its
// default, reading and rendering side by side). Prints the module's size, raw and gzipped.
//
//   node bench/wasm_bench.js WEB_DIR RUZUR DOCUMENT [FORMAT...]
//   e.g. build/bench/bench_docgen corpus 20 /tmp/corpus.ws
//        taskset -c 2,3 node bench/wasm_bench.js build/wasm/web build/cli/ruzur /tmp/corpus.ws
"use strict";
const { spawnSync } = require("child_process");
const fs = require("fs");
const path = require("path");
const zlib = require("zlib");

const [webDir, ruzur, document, ...chosen] = process.argv.slice(2);
const runs = Number(process.env.RUNS || 3);
const { createRuzur } = require(path.resolve(webDir, "ruzur.js"));

function fastest(run) {
  let best = Infinity;
  for (let i = 0; i < runs; i++) {
    const start = process.hrtime.bigint();
    run();
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
  }
  return best;
}

(async () => {
  const wasm = fs.readFileSync(path.join(webDir, "ruzur.wasm"));
  const js = fs.readFileSync(path.join(webDir, "ruzur.js"));
  console.log(`ruzur.wasm ${wasm.length} bytes, ${zlib.gzipSync(wasm, { level: 9 }).length} gzipped; ` +
              `ruzur.js ${js.length} bytes, ${zlib.gzipSync(js, { level: 9 }).length} gzipped`);
  const ruzurModule = await createRuzur();
  const bytes = fs.readFileSync(document);
  const mb = bytes.length / 1e6;
  const formats = chosen.length ? chosen : ruzurModule.formats().map((f) => f.name);
  console.log(`${path.basename(document)}: ${mb.toFixed(1)} MB, MB/s of input, fastest of ${runs}`);
  console.log("format    module  native -j1  ratio  native -j2  ratio");
  for (const format of formats) {
    const native = (jobs) => fastest(() => {
      const run = spawnSync(ruzur, ["-q", "-j", String(jobs), "-t", format, document],
                            { stdio: ["ignore", "ignore", "pipe"] });
      if (run.status !== 0) throw new Error(run.stderr.toString());
    });
    const module = fastest(() => ruzurModule.convert(bytes, format, { name: path.basename(document) }));
    const one = native(1), two = native(2);
    const rate = (s) => (mb / s).toFixed(1).padStart(10);
    console.log(`${format.padEnd(8)}${rate(module)}${rate(one)}${(one / module).toFixed(2).padStart(7)}` +
                `${rate(two)}${(two / module).toFixed(2).padStart(7)}`);
  }
})();
