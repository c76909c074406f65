// `screen` over MCP from the official SDK client, end to end: the headless server on the demo
// desktop and on a desktop whose window in front holds 3,000 elements. p50 and p99 of the call.
//
//   TALVORO_BIN=build/app/talvoro NODE_PATH=.deps/npm/node_modules node bench/screen_mcp_bench.mjs [calls]
import fs from 'node:fs';
import path from 'node:path';
import { connectClient, startServer, tempRoot } from '../tests/e2e/support.mjs';
import { ordersScene, percentile } from './orders_scene.mjs';

const calls = Number(process.argv[2] ?? 500);

async function measure(label, env) {
  const server = await startServer({ env });
  const client = await connectClient(server.url, server.key, 'bench-screen');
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
fs.writeFileSync(sceneFile, JSON.stringify(ordersScene()));
await measure('3,000 elements', { TALVORO_SIM_SCENE: sceneFile });
