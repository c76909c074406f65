// One load worker: opens its share of sessions and keeps each busy with one request at a time
// for the given time, noting every latency.
import http from 'node:http';
import { parentPort, workerData } from 'node:worker_threads';

const { port, key, sessions, method, durationMs } = workerData;
const agent = new http.Agent({ keepAlive: true, maxSockets: sessions * 2 });

function post(body, sessionId) {
  return new Promise((resolve, reject) => {
    const headers = {
      'Content-Type': 'application/json',
      Accept: 'application/json, text/event-stream',
      'Content-Length': Buffer.byteLength(body),
    };
    if (key) headers.Authorization = `Bearer ${key}`;
    if (sessionId) {
      headers['Mcp-Session-Id'] = sessionId;
      headers['MCP-Protocol-Version'] = '2025-06-18';
    }
    const req = http.request({ host: '127.0.0.1', port, path: '/mcp', method: 'POST', headers, agent }, (res) => {
      const parts = [];
      res.on('data', (c) => parts.push(c));
      res.on('end', () => resolve({ status: res.statusCode, session: res.headers['mcp-session-id'], text: Buffer.concat(parts).toString() }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

async function openSession() {
  const init = JSON.stringify({ jsonrpc: '2.0', id: 0, method: 'initialize',
    params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } } });
  const r = await post(init);
  if (r.status !== 200 || !r.session) throw new Error(`initialize failed: ${r.status} ${r.text}`);
  await post(JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' }), r.session);
  return r.session;
}

const params = method === 'tools/call' ? { name: 'status', arguments: {} } : {};
const ids = await Promise.all(Array.from({ length: sessions }, openSession));
const latencies = [];
let errors = 0;
const end = performance.now() + durationMs;
await Promise.all(ids.map(async (session) => {
  let id = 1;
  while (performance.now() < end) {
    const body = JSON.stringify({ jsonrpc: '2.0', id: id++, method, params });
    const t0 = performance.now();
    const r = await post(body, session);
    latencies.push(performance.now() - t0);
    if (r.status !== 200 || !r.text.includes('"result"')) errors++;
  }
}));
agent.destroy();
parentPort.postMessage({ latencies, errors });
