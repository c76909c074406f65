// `screen` over MCP from the official SDK client, end to end: the headless server on the demo
// desktop and on a desktop whose window in front holds 3,000 elements. p50 and p99 of the call.
//
//   TALVORO_BIN=build/app/talvoro NODE_PATH=.deps/npm/node_modules node bench/screen_mcp_bench.mjs [calls]
import fs from 'node:fs';
import path from 'node:path';
import { require, startServer, tempRoot } from '../tests/e2e/support.mjs';

const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');

const calls = Number(process.argv[2] ?? 500);

// 2,990 list rows and a form of 10 fields in one window.
function bigScene() {
  const rows = [];
  for (let i = 0; i < 2990; i++) {
    const top = 130 + (i % 40) * 21;
    rows.push({ type: 'item', name: `Order ${100000 + i}`, rect: [220, top, 1200, top + 20], selected: false });
  }
  const form = [];
  for (let i = 0; i < 10; i++) {
    form.push({ type: 'edit', name: `Field ${i + 1}`, value: `value ${i}`, rect: [1300, 130 + i * 40, 1800, 160 + i * 40] });
  }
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

async function measure(label, env) {
  const server = await startServer({ env });
  const client = new Client({ name: 'bench-screen', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(server.url), {
    requestInit: { headers: { Authorization: `Bearer ${server.key}` } },
  }));
  const first = await client.callTool({ name: 'screen', arguments: {} });
  const elements = /\| (\d+) el \|/.exec(first.content[0].text)?.[1];
  const times = [];
  for (let i = 0; i < calls; i++) {
    const t = process.hrtime.bigint();
    await client.callTool({ name: 'screen', arguments: {} });
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  times.sort((a, b) => a - b);
  console.log(`${label}: ${elements} elements, ${first.content[0].text.length} characters; ` +
    `p50 ${percentile(times, 50).toFixed(2)} ms, p99 ${percentile(times, 99).toFixed(2)} ms over ${calls} calls`);
  await client.close();
  await server.stop();
}

await measure('demo desktop', {});
const sceneFile = path.join(tempRoot('talvoro-bench-'), 'big.json');
fs.writeFileSync(sceneFile, JSON.stringify(bigScene()));
await measure('3,000 elements', { TALVORO_SIM_SCENE: sceneFile });
