// An action with its observation over MCP from the official SDK client, end to end, on a desktop
// whose window in front holds 3,000 elements: a background click on a button, observed (settle,
// rescan, change report) and not observed. The stand-in desktop's picture never changes, so the
// observed road always runs its designed waits in full: 500 ms for a first change of the screen,
// then a 50 ms pause. The time beyond them is the call's time less those 550 ms.
//
//   TALVORO_BIN=build/app/talvoro NODE_PATH=.deps/npm/node_modules node bench/action_mcp_bench.mjs [calls]
import fs from 'node:fs';
import path from 'node:path';
import { require, startServer, tempRoot } from '../tests/e2e/support.mjs';

const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');

const calls = Number(process.argv[2] ?? 40);
const designedMs = 550;

function bigScene() {
  const rows = [];
  for (let i = 0; i < 2989; i++) {
    const top = 130 + (i % 40) * 21;
    rows.push({ type: 'item', name: `Order ${100000 + i}`, rect: [220, top, 1200, top + 20], selected: false });
  }
  const form = [];
  for (let i = 0; i < 10; i++) {
    form.push({ type: 'edit', name: `Field ${i + 1}`, value: `value ${i}`, rect: [1300, 130 + i * 40, 1800, 160 + i * 40] });
  }
  form.push({ type: 'button', name: 'Refresh', rect: [1300, 600, 1400, 630], invoke: true });
  return {
    screen: { width: 1920, height: 1080, dpi: 96 },
    foreground: 'orders',
    processes: [{ pid: 4400, exe: 'C:\\Apps\\orders.exe' }],
    windows: [{
      id: 'orders', class: 'OrdersWindow', title: 'Orders', pid: 4400, rect: [200, 100, 1820, 1000],
      elements: [{ type: 'list', name: 'Orders', rect: [210, 120, 1210, 990], children: rows }, ...form],
    }],
  };
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

const sceneFile = path.join(tempRoot('talvoro-bench-'), 'big.json');
fs.writeFileSync(sceneFile, JSON.stringify(bigScene()));
const server = await startServer({ env: { TALVORO_SIM_SCENE: sceneFile } });
const client = new Client({ name: 'bench-action', version: '1.0.0' });
await client.connect(new StreamableHTTPClientTransport(new URL(server.url), {
  requestInit: { headers: { Authorization: `Bearer ${server.key}` } },
}));
const map = (await client.callTool({ name: 'screen', arguments: { query: 'refresh' } })).content[0].text;
const id = / (\d+\.\d+) button "Refresh"/.exec(map)[1];
const elements = /\| (\d+) el \|/.exec(map)[1];

async function run(observe) {
  const times = [];
  for (let i = 0; i < calls; i++) {
    const t = process.hrtime.bigint();
    const r = await client.callTool({ name: 'click', arguments: { target: id, observe } });
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
    if (r.isError) throw new Error(r.content[0].text);
  }
  return times.sort((a, b) => a - b);
}

const observed = await run(true);
const unobserved = await run(false);
const beyond = observed.map((t) => t - designedMs);
console.log(`${elements} elements; click ${id} in the background over ${calls} calls each`);
console.log(`observed: p50 ${percentile(observed, 50).toFixed(1)} ms, p99 ${percentile(observed, 99).toFixed(1)} ms ` +
  `(designed waits ${designedMs} ms); beyond them p50 ${percentile(beyond, 50).toFixed(1)} ms, ` +
  `p99 ${percentile(beyond, 99).toFixed(1)} ms`);
console.log(`not observed (no waits): p50 ${percentile(unobserved, 50).toFixed(1)} ms, ` +
  `p99 ${percentile(unobserved, 99).toFixed(1)} ms`);
await client.close();
await server.stop();
