// The WebAssembly batch filter against valdenta-cli batch on the examples:
// the same output bytes, notices and exit status, from a file and from
// standard input.
//   node batch_test.mjs --cli VALDENTA_CLI --batch BATCH_MJS --examples DIR
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, option } from './support.mjs';

const cli = option('cli');
const batch = option('batch');
check(batch && spawnSync('test', ['-f', batch]).status === 0, `no ${batch}: run scripts/web --build`);

function run(command, args, input) {
  const r = spawnSync(command, args, { input, maxBuffer: 1 << 30 });
  return { status: r.status, out: r.stdout, err: r.stderr.toString() };
}

for (const name of ['hourly.csv', 'jma-hourly-2024-08.csv']) {
  const file = join(option('examples'), name);
  const native = run(cli, ['batch', file]);
  const fromFile = run('node', [batch, file]);
  const fromStdin = run('node', [batch, '-'], readFileSync(file));
  for (const [how, web] of [['file', fromFile], ['stdin', fromStdin]]) {
    check(web.status === native.status, `${name} (${how}): exit ${web.status}, native ${native.status}`);
    check(web.err === native.err, `${name} (${how}): notices\n${web.err}\nnative\n${native.err}`);
    if (!web.out.equals(native.out)) {
      const a = web.out.toString().split('\n');
      const b = native.out.toString().split('\n');
      const line = a.findIndex((l, i) => l !== b[i]);
      check(false, `${name} (${how}): line ${line + 1} differs\n  ${a[line]}\n  ${b[line]}`);
    }
  }
  console.log(`${name}: ${native.out.length} bytes equal, exit ${native.status}`);
}
