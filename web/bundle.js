// Makes img.js, the one script a page, a Worker or Node loads: both programs
// as emscripten built them, their WebAssembly inline (a page opened as a file
// may fetch nothing), the interface of img_api.js, and the page's work in its
// Worker, worker.js. With --module, the npm package's CommonJS module
// instead: the same programs and interface, without the page's work.
//
//   node bundle.js OUT VERSION API_JS WORKER_JS NAME JS WASM [NAME JS WASM ...]
//   node bundle.js --module OUT VERSION API_JS NAME JS WASM [NAME JS WASM ...]
'use strict';
const fs = require('fs');

const argv = process.argv.slice(2);
const asModule = argv[0] === '--module';
if (asModule) {
  argv.shift();
  argv.splice(3, 0, null); // the module has no worker
}
const [out, version, apiFile, workerFile, ...programs] = argv;
if (!out || !version || !apiFile || (!asModule && !workerFile) || programs.length === 0 ||
    programs.length % 3 !== 0) {
  console.error('usage: node bundle.js OUT VERSION API_JS WORKER_JS NAME JS WASM [NAME JS WASM ...]\n' +
                '       node bundle.js --module OUT VERSION API_JS NAME JS WASM [NAME JS WASM ...]');
  process.exit(2);
}

const parts = [];
parts.push(asModule ? `// img-convert ${version}: img_convert and pnm_to_img, built to WebAssembly.
` : `// img.js ${version}: img_convert and pnm_to_img, built to WebAssembly.
(function imgConvertBundle(global) {
`);
parts.push(`'use strict';
const VERSION = ${JSON.stringify(version)};
const factories = {};
const wasmBase64 = {};
`);
for (let i = 0; i < programs.length; i += 3) {
  const [name, js, wasm] = programs.slice(i, i + 3);
  const exportName = 'create_' + name;
  // Each factory in a scope of its own, where it cannot see a CommonJS
  // module or an AMD loader and so does not export itself.
  parts.push(`factories[${JSON.stringify(name)}] = (function () {
var module, exports, define;
${fs.readFileSync(js, 'utf8')}
return ${exportName};
})();
wasmBase64[${JSON.stringify(name)}] = ${JSON.stringify(fs.readFileSync(wasm).toString('base64'))};
`);
}
parts.push(fs.readFileSync(apiFile, 'utf8'));
if (asModule) {
  parts.push('\nmodule.exports = api;\n');
} else {
  parts.push(fs.readFileSync(workerFile, 'utf8'));
  parts.push(`
// The page's jobs, for its Worker (started from \`source\`) or the page itself.
Object.defineProperty(api, 'pageWork', {value: pageWork});
// The text of this script, for a Worker made from a Blob.
Object.defineProperty(api, 'source', {
  enumerable: true,
  get: () => '(' + imgConvertBundle.toString() + ')(globalThis);\\n',
});
if (typeof module === 'object' && module && module.exports) module.exports = api;
else global.imgConvert = api;
})(globalThis);
`);
}
fs.writeFileSync(out, parts.join(''));
