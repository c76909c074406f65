// show_answer with eight large pictures over MCP, from the official SDK client: eight 8000 × 8000
// PNG files (each within the limits: under 40 MB and 80 million pixels). The headless server's
// resident memory before, at its peak during each call, and after each call; and each call's time.
// Then the peaks of one call with one 16-bit 8000 × 8000 PNG, and of six calls at once with the
// eight pictures each (all decodes share one budget).
//
//   TALVORO_BIN=build/app/talvoro NODE_PATH=.deps/npm/node_modules node bench/answer_memory_bench.mjs [calls]
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { connectClient, pngChunk as chunk, startServer, tempRoot } from '../tests/e2e/support.mjs';

const calls = Number(process.argv[2] ?? 3);
const side = 8000;

// An RGBA picture of soft bands (with some transparency, which costs the most to fit), one
// colour per picture; the rows repeat, so the file stays small. With `deep`, 16 bits per sample.
function largePng(seed, deep = false) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header.set([deep ? 16 : 8, 6, 0, 0, 0], 8);
  const bytes = deep ? 2 : 1;
  const rowBytes = side * 4 * bytes + 1;
  const rows = Buffer.alloc(rowBytes * side);
  for (let y = 0; y < side; ++y) {
    const at = y * rowBytes;
    if (y % 64 !== 0) {
      rows.copy(rows, at, at - rowBytes, at);
      continue;
    }
    rows[at] = 0;
    for (let x = 0; x < side; ++x) {
      const px = [(x >> 5) & 255, (y >> 5) & 255, (seed * 40) & 255, x < side / 2 ? 255 : 160];
      for (let c = 0; c < 4; ++c) for (let b = 0; b < bytes; ++b) rows[at + 1 + (x * 4 + c) * bytes + b] = px[c];
    }
  }
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

const status = (pid, field) => Number(new RegExp(`${field}:\\s+(\\d+)`).exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Eight pictures of 64 million pixels take a while on a busy machine: more than the client's minute.
const patient = { timeout: 900000 };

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
    const r = await client.callTool({ name: 'show_answer', arguments: { text: `call ${i}`, images: files } }, undefined, patient);
    const ms = Number(process.hrtime.bigint() - t) / 1e6;
    const peak = status(server.child.pid, 'VmHWM');
    await sleep(1000);
    console.log(`call ${i + 1}: ${(ms / 1000).toFixed(2)} s, peak ${peak.toFixed(1)} MiB, after ${status(server.child.pid, 'VmRSS').toFixed(1)} MiB` +
      ` | ${r.content[0].text.split('\n')[0]}`);
  }
  await sleep(5000);
  console.log(`5 s later        ${status(server.child.pid, 'VmRSS').toFixed(1)} MiB`);

  const deep = path.join(root, 'deep.png');
  fs.writeFileSync(deep, largePng(3, true));
  fs.writeFileSync(`/proc/${server.child.pid}/clear_refs`, '5');
  const before = status(server.child.pid, 'VmRSS');
  const one = await client.callTool({ name: 'show_answer', arguments: { text: 'deep', images: [deep] } }, undefined, patient);
  console.log(`one 16-bit ${side} x ${side} PNG (${(fs.statSync(deep).size / 1024).toFixed(0)} KiB): from ${before.toFixed(1)} MiB, peak ${status(server.child.pid, 'VmHWM').toFixed(1)} MiB` +
    ` | ${one.content[0].text.split('\n')[0]}`);

  await sleep(2000);
  fs.writeFileSync(`/proc/${server.child.pid}/clear_refs`, '5');
  const clients = await Promise.all(Array.from({ length: 6 }, (_, i) => connectClient(server.url, server.key, `bench-answer-${i}`)));
  const t = process.hrtime.bigint();
  const answers = await Promise.all(clients.map((c, i) => c.callTool({ name: 'show_answer', arguments: { text: `together ${i}`, images: files } }, undefined, patient)));
  const ms = Number(process.hrtime.bigint() - t) / 1e6;
  console.log(`six calls at once: ${(ms / 1000).toFixed(2)} s, peak ${status(server.child.pid, 'VmHWM').toFixed(1)} MiB` +
    ` | ${answers[0].content[0].text.split('\n')[0]}`);
  await Promise.all(clients.map((c) => c.close()));
} finally {
  await client.close();
  await server.stop();
}
