// node batch.mjs [IN.csv|-] > OUT.csv: the batch command of valdenta-cli,
// computed by the WebAssembly engine (batch-engine.js and .wasm beside it).
// The engine is a CommonJS module, as emscripten 3.1.6's ES module output
// uses require and __dirname, which Node's ES modules lack; its .wasm is
// handed over read, since the engine would fetch() it, and Node 20's fetch
// takes no file path.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const createBatchEngine = require('./batch-engine.js');

await createBatchEngine({
  arguments: process.argv.slice(2),
  wasmBinary: readFileSync(new URL('./batch-engine.wasm', import.meta.url)),
});
