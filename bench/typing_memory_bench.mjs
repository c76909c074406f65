// The server's resident memory while the agent types one large text again and again: a 4 MB text
// typed with `clear` into one field of a stand-in editor, 175 times, over MCP from the official SDK
// client. Every call changes the field, so every scan commits a map with the field's value in it.
// Resident memory is read before the first call, every 25 calls, after the last one and 10 s later.
//
//   TALVORO_BIN=build/app/talvoro NODE_PATH=.deps/npm/node_modules node bench/typing_memory_bench.mjs [calls] [MB]
import fs from 'node:fs';
import path from 'node:path';
import { connectClient, startServer, tempRoot } from '../tests/e2e/support.mjs';

const calls = Number(process.argv[2] ?? 175);
const megabytes = Number(process.argv[3] ?? 4);

const status = (pid, key) => Number(new RegExp(`${key}:\\s+(\\d+)`).exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

const sceneFile = path.join(tempRoot('talvoro-bench-'), 'editor.json');
fs.writeFileSync(sceneFile, JSON.stringify({
  screen: { width: 1920, height: 1080, dpi: 96 },
  foreground: 'editor',
  processes: [{ pid: 4300, exe: 'C:\\Program Files\\Editor\\editor.exe' }],
  windows: [{
    id: 'editor', class: 'EditorWindow', title: 'Notes - Editor', pid: 4300,
    rect: [100, 100, 1300, 900], client: [100, 130, 1300, 900],
    elements: [
      { type: 'button', name: 'New', rect: [120, 134, 180, 146], invoke: true },
      { type: 'button', name: 'Open', rect: [190, 134, 250, 146], invoke: true },
      { type: 'button', name: 'Save', rect: [260, 134, 320, 146], invoke: true },
      { type: 'edit', name: 'Body', value: '', rect: [120, 150, 1280, 880], focusable: true, focus: true },
    ],
  }],
}));

// Each call types a text of its own, so that no two maps hold the same value.
const base = 'lorem ipsum dolor sit amet, '.repeat(Math.ceil((megabytes * 1e6) / 28)).slice(0, megabytes * 1e6 - 8);
const server = await startServer({ env: { TALVORO_SIM_SCENE: sceneFile } });
const client = await connectClient(server.url, server.key, 'bench-typing-memory');
const pid = server.child.pid;
try {
  await client.callTool({ name: 'screen', arguments: {} });
  console.log(`${calls} x type_text of ${megabytes} MB with clear into one field`);
  console.log(`before          ${status(pid, 'VmRSS').toFixed(1)} MiB`);
  const started = process.hrtime.bigint();
  for (let i = 1; i <= calls; i++) {
    const text = base + String(i).padStart(8, '0');
    const r = await client.callTool({ name: 'type_text', arguments: { text, query: 'Body', clear: true } }, undefined,
      { timeout: 600000 });
    if (r.isError) throw new Error(r.content[0].text);
    if (i % 25 === 0 || i === calls) console.log(`after ${String(i).padStart(3)} calls ${status(pid, 'VmRSS').toFixed(1)} MiB`);
  }
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  await new Promise((r) => setTimeout(r, 10000));
  console.log(`10 s later      ${status(pid, 'VmRSS').toFixed(1)} MiB`);
  console.log(`peak            ${status(pid, 'VmHWM').toFixed(1)} MiB (${(seconds * 1000 / calls).toFixed(0)} ms a call)`);
} finally {
  await client.close();
  await server.stop();
}
