// show_answer with eight large pictures over MCP, from the official SDK client: eight 8000 × 8000
// PNG files (each within the limits: under 40 MB and 80 million pixels). The headless server's
// resident memory before, at its peak during each call, and after each call; and each call's time.
//
//   TALVORO_BIN=build/app/talvoro NODE_PATH=.deps/npm/node_modules node bench/answer_memory_bench.mjs [calls]
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { connectClient, pngChunk as chunk, startServer, tempRoot } from '../tests/e2e/support.mjs';

const calls = Number(process.argv[2] ?? 3);
const side = 8000;

// An RGBA picture of soft bands (with some transparency, which costs the most to fit), one
// colour per picture; the rows repeat, so the file stays small.
function largePng(seed) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rowBytes = side * 4 + 1;
  const rows = Buffer.alloc(rowBytes * side);
  for (let y = 0; y < side; ++y) {
    const at = y * rowBytes;
    if (y % 64 !== 0) {
      rows.copy(rows, at, at - rowBytes, at);
      continue;
    }
    rows[at] = 0;
    for (let x = 0; x < side; ++x)
      rows.set([(x >> 5) & 255, (y >> 5) & 255, (seed * 40) & 255, x < side / 2 ? 255 : 160], at + 1 + x * 4);
  }
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

const status = (pid, field) => Number(new RegExp(`${field}:\\s+(\\d+)`).exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const root = tempRoot('talvoro-answer-bench-');
const files = [];
for (let i = 0; i < 8; ++i) {
  const file = path.join(root, `large${i}.png`);
  fs.writeFileSync(file, largePng(i));
  files.push(file);
}
console.log(`eight ${side} x ${side} PNG files of ${(fs.statSync(files[0]).size / 1024).toFixed(0)} KiB each`);

const server = await startServer({ root });
const client = await connectClient(server.url, server.key, 'bench-answer');
try {
  await sleep(1500);
  console.log(`before           ${status(server.child.pid, 'VmRSS').toFixed(1)} MiB`);
  for (let i = 0; i < calls; ++i) {
    fs.writeFileSync(`/proc/${server.child.pid}/clear_refs`, '5');  // the peak starts anew
    const t = process.hrtime.bigint();
    const r = await client.callTool({ name: 'show_answer', arguments: { text: `call ${i}`, images: files } });
    const ms = Number(process.hrtime.bigint() - t) / 1e6;
    const peak = status(server.child.pid, 'VmHWM');
    await sleep(1000);
    console.log(`call ${i + 1}: ${(ms / 1000).toFixed(2)} s, peak ${peak.toFixed(1)} MiB, after ${status(server.child.pid, 'VmRSS').toFixed(1)} MiB` +
      ` | ${r.content[0].text.split('\n')[0]}`);
  }
  await sleep(5000);
  console.log(`5 s later        ${status(server.child.pid, 'VmRSS').toFixed(1)} MiB`);
} finally {
  await client.close();
  await server.stop();
}
