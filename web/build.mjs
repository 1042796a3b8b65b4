// Bundles the site: the page and its worker, each with the engine (the
// emscripten module, its .wasm inside) and uPlot, into build/web/site/.
//   node web/build.mjs ENGINE_JS SITE_DIR
import { readFileSync, writeFileSync, copyFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const [engine, site] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
mkdirSync(site, { recursive: true });

// The engine's code for Node is never run in a browser: its modules stay out.
const common = {
  bundle: true,
  minify: true,
  format: 'iife',
  target: ['chrome100', 'firefox100', 'safari15'],
  alias: { 'valdenta-engine': engine },
  external: ['fs', 'path', 'crypto'],
  logLevel: 'warning',
  legalComments: 'none',
};

// A page opened from file:// may start no worker from a file: the worker's
// code travels inside the page's script and starts from a Blob.
const worker = await esbuild.build({ ...common, entryPoints: [join(here, 'site/worker.js')], write: false });
await esbuild.build({
  ...common,
  entryPoints: [join(here, 'site/app.js')],
  outdir: site,
  define: { WORKER_SOURCE: JSON.stringify(worker.outputFiles[0].text) },
});
copyFileSync(join(here, 'site/index.html'), join(site, 'index.html'));
const uplotLicence = readFileSync(join(here, 'node_modules/uplot/LICENSE'), 'utf8');
writeFileSync(join(site, 'licenses.txt'),
  'Valdenta web edition: bundled JavaScript libraries\n\nuPlot (https://github.com/leeoniya/uPlot)\n\n' + uplotLicence);
