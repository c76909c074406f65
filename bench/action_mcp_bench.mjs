// An action with its observation over MCP from the official SDK client, end to end, on a desktop
// whose window in front holds 3,000 elements: a background click on a button, observed (settle,
// rescan, change report) and not observed. The stand-in desktop's picture never changes, so the
// observed road always runs its designed waits in full: 500 ms for a first change of the screen,
// then a 50 ms pause. The time beyond them is the call's time less those 550 ms.
//
//   TALVORO_BIN=build/app/talvoro NODE_PATH=.deps/npm/node_modules node bench/action_mcp_bench.mjs [calls]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { connectClient, startServer, tempRoot } from '../tests/e2e/support.mjs';
import { ordersScene, percentile } from './orders_scene.mjs';

const calls = Number(process.argv[2] ?? 40);
const designedMs = 550;

const sceneFile = path.join(tempRoot('talvoro-bench-'), 'big.json');
const refresh = { type: 'button', name: 'Refresh', rect: [1300, 600, 1400, 630], invoke: true };
fs.writeFileSync(sceneFile, JSON.stringify(ordersScene([refresh])));
const server = await startServer({ env: { TALVORO_SIM_SCENE: sceneFile } });
const client = await connectClient(server.url, server.key, 'bench-action');
const map = (await client.callTool({ name: 'screen', arguments: { query: 'refresh' } })).content[0].text;
const id = / (\d+\.\d+) button "Refresh"/.exec(map)[1];
const elements = /\| (\d+) el \|/.exec(map)[1];

// Minor page faults of the server so far.
const minorFaults = () => Number(fs.readFileSync(`/proc/${server.child.pid}/stat`, 'utf8').split(') ')[1].split(' ')[7]);

async function run(observe) {
  const times = [];
  const faults = minorFaults();
  for (let i = 0; i < calls; i++) {
    const t = process.hrtime.bigint();
    const r = await client.callTool({ name: 'click', arguments: { target: id, observe } });
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
    if (r.isError) throw new Error(r.content[0].text);
  }
  times.faults = (minorFaults() - faults) / calls;
  return times.sort((a, b) => a - b);
}

const observed = await run(true);
const unobserved = await run(false);
const beyond = observed.map((t) => t - designedMs);
console.log(`${elements} elements; click ${id} in the background over ${calls} calls each`);
console.log(`observed: p50 ${percentile(observed, 50).toFixed(1)} ms, p99 ${percentile(observed, 99).toFixed(1)} ms ` +
  `(designed waits ${designedMs} ms); beyond them p50 ${percentile(beyond, 50).toFixed(1)} ms, ` +
  `p99 ${percentile(beyond, 99).toFixed(1)} ms; ${observed.faults.toFixed(0)} minor page faults a click`);
console.log(`not observed (no waits): p50 ${percentile(unobserved, 50).toFixed(1)} ms, ` +
  `p99 ${percentile(unobserved, 99).toFixed(1)} ms; load average ${os.loadavg()[0].toFixed(1)}`);
await client.close();
await server.stop();
