// `screen` over MCP from the official SDK client, end to end: the headless server on the demo
// desktop and on a desktop whose window in front holds 3,000 elements; and `screenshot` of the
// demo desktop's whole screen with its defaults. p50 and p99 of the call, and the server's minor
// page faults a call.
//
//   TALVORO_BIN=build/app/talvoro NODE_PATH=.deps/npm/node_modules node bench/screen_mcp_bench.mjs [calls]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { connectClient, startServer, tempRoot } from '../tests/e2e/support.mjs';
import { ordersScene, percentile } from './orders_scene.mjs';

const calls = Number(process.argv[2] ?? 500);

// Minor page faults of the process so far.
const minorFaults = (pid) => Number(fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[7]);

async function measure(label, env, tool = 'screen', count = calls) {
  const server = await startServer({ env });
  const client = await connectClient(server.url, server.key, 'bench-screen');
  const first = await client.callTool({ name: tool, arguments: {} });
  const elements = /\| (\d+) el \|/.exec(first.content[0].text)?.[1];
  const times = [];
  const faults = minorFaults(server.child.pid);
  for (let i = 0; i < count; i++) {
    const t = process.hrtime.bigint();
    await client.callTool({ name: tool, arguments: {} });
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  const faulted = (minorFaults(server.child.pid) - faults) / count;
  times.sort((a, b) => a - b);
  const what = tool === 'screen' ? `${elements} elements, ${first.content[0].text.length} characters` : tool;
  console.log(`${label}: ${what}; p50 ${percentile(times, 50).toFixed(2)} ms, p99 ${percentile(times, 99).toFixed(2)} ms ` +
    `over ${count} calls, ${faulted.toFixed(1)} minor page faults a call; load average ${os.loadavg()[0].toFixed(1)}`);
  await client.close();
  await server.stop();
}

await measure('demo desktop', {});
await measure('demo desktop', {}, 'screenshot', Math.min(calls, 200));
const sceneFile = path.join(tempRoot('talvoro-bench-'), 'big.json');
fs.writeFileSync(sceneFile, JSON.stringify(ordersScene()));
await measure('3,000 elements', { TALVORO_SIM_SCENE: sceneFile });
