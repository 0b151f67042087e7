// The JavaScript API over the WebAssembly module, appended to emscripten's loader (ruzur.js):
//
//   const ruzur = await createRuzur();          // in a page, a worker, or Node (require)
//   ruzur.formats()                             // [{name, extension, binary, description}]
//   ruzur.identify(bytes)                       // "WordStar 7"; throws RuzurError
//   ruzur.convert(bytes, "html", {name, codepage, fileType, keepDefaultFont, onProgress})
//                                               // Uint8Array, the converter's bytes
//   ruzur.zip([{name, bytes}])                  // Uint8Array, a zip of stored members
//
// Loaded as a Web Worker (new Worker("ruzur.js")) it answers messages {id, op, ...} with
// {id, result} or {id, error}, and {id, progress} (0 to 1) while it converts.
/* global createRuzurModule */

class RuzurError extends Error {
  get name() {
    return "RuzurError";
  }
}

async function createRuzur(options = {}) {
  const moduleArgs = {};
  if (options.wasmBinary) {
    moduleArgs.wasmBinary = options.wasmBinary;
  } else if (typeof process === "object" && process.versions && process.versions.node) {
    // Node's fetch does not read file paths: the bytes are handed over.
    moduleArgs.wasmBinary = require("fs").readFileSync(require("path").join(__dirname, "ruzur.wasm"));
  }
  const m = await createRuzurModule(moduleArgs);

  function withBytes(bytes, call) {
    const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    const at = m._malloc(Math.max(data.length, 1));
    try {
      m.HEAPU8.set(data, at);
      return call(at, data.length);
    } finally {
      m._free(at);
    }
  }
  function withStrings(strings, call) {
    const pointers = strings.map((s) => {
      const size = m.lengthBytesUTF8(s) + 1;
      const at = m._malloc(size);
      m.stringToUTF8(s, at, size);
      return at;
    });
    try {
      return call(...pointers);
    } finally {
      pointers.forEach((p) => m._free(p));
    }
  }
  // The result of the last call: its bytes, or its reason thrown.
  function result(status) {
    if (status !== 0) throw new RuzurError(m.UTF8ToString(m._ruzur_result_error()));
    const at = m._ruzur_result_data();
    return m.HEAPU8.slice(at, at + m._ruzur_result_size());
  }
  const text = (bytes) => new TextDecoder().decode(bytes);

  const formatList = text(result(m._ruzur_formats()))
    .split("\n")
    .filter((line) => line)
    .map((line) => {
      const [name, extension, binary, description] = line.split("\t");
      return { name, extension, binary: binary === "1", description };
    });

  return {
    formats: () => formatList.map((f) => ({ ...f })),
    identify(bytes) {
      return text(withBytes(bytes, (at, size) => result(m._ruzur_identify(at, size))));
    },
    convert(bytes, format, { name = "", codepage = "", fileType = "", keepDefaultFont = false,
                             onProgress = null } = {}) {
      m.onProgress = onProgress;
      try {
        return withBytes(bytes, (at, size) =>
          withStrings([String(format), codepage, String(fileType), name], (f, c, t, n) =>
            result(m._ruzur_convert(at, size, f, c, t, n, keepDefaultFont ? 1 : 0))));
      } finally {
        m.onProgress = null;
      }
    },
    zip(entries) {
      m._ruzur_zip_begin();
      for (const { name, bytes } of entries) {
        const status = withBytes(bytes, (at, size) =>
          withStrings([name], (n) => m._ruzur_zip_add(n, at, size)));
        if (status !== 0) result(status);
      }
      return result(m._ruzur_zip_finish());
    },
  };
}

if (typeof module === "object" && module.exports) {
  module.exports = { createRuzur, createRuzurModule, RuzurError };
} else if (typeof WorkerGlobalScope !== "undefined" && self instanceof WorkerGlobalScope) {
  // In a worker: one module, the page's requests answered in order.
  const ready = createRuzur();
  self.onmessage = async ({ data }) => {
    const { id, op } = data;
    try {
      const ruzur = await ready;
      let answer;
      if (op === "formats") answer = ruzur.formats();
      else if (op === "identify") answer = ruzur.identify(data.bytes);
      else if (op === "zip") answer = ruzur.zip(data.entries);
      else if (op === "convert") {
        let last = 0;
        const onProgress = (done) => {
          if (done - last >= 0.02) self.postMessage({ id, progress: (last = done) });
        };
        answer = ruzur.convert(data.bytes, data.format, { ...data.options, onProgress });
      } else throw new RuzurError(`unknown request ${op}`);
      const transfer = answer instanceof Uint8Array ? [answer.buffer] : [];
      self.postMessage({ id, result: answer }, transfer);
    } catch (e) {
      self.postMessage({ id, error: e instanceof RuzurError ? e.message : String(e) });
    }
  };
}
