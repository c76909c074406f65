// The official TypeScript SDK's own streamable HTTP server, stateful sessions as its documentation
// sets them up: the reference the benchmark compares against. It lists the same tool definitions
// as Talvoro (read from the file given), so that both tools/list answers carry the same bytes, and
// answers every call with a trivial text.
import http from 'node:http';
import { randomUUID } from 'node:crypto';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const fs = require('node:fs');
const { Server } = require('@modelcontextprotocol/sdk/server/index.js');
const { StreamableHTTPServerTransport } = require('@modelcontextprotocol/sdk/server/streamableHttp.js');
const { isInitializeRequest, ListToolsRequestSchema, CallToolRequestSchema } = require('@modelcontextprotocol/sdk/types.js');

const port = Number(process.argv[2]);
const tools = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
const transports = new Map();

function newServer() {
  const server = new Server({ name: 'sdk-reference', version: '1.0.0' }, { capabilities: { tools: {} } });
  server.setRequestHandler(ListToolsRequestSchema, async () => ({ tools }));
  server.setRequestHandler(CallToolRequestSchema, async () => ({ content: [{ type: 'text', text: 'ok' }] }));
  return server;
}

function readBody(req) {
  return new Promise((resolve) => {
    const parts = [];
    req.on('data', (c) => parts.push(c));
    req.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
  });
}

http.createServer(async (req, res) => {
  // What a client probes to learn whether the server runs, as it does Talvoro's.
  if (req.url === '/health') {
    res.writeHead(200, { 'Content-Type': 'application/json' }).end('{"app":"sdk-reference"}');
    return;
  }
  const sessionId = req.headers['mcp-session-id'];
  if (req.method === 'POST') {
    const body = JSON.parse(await readBody(req));
    let transport = sessionId ? transports.get(sessionId) : undefined;
    if (!transport && !sessionId && isInitializeRequest(body)) {
      transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: () => randomUUID(),
        onsessioninitialized: (id) => transports.set(id, transport),
      });
      transport.onclose = () => transport.sessionId && transports.delete(transport.sessionId);
      await newServer().connect(transport);
    }
    if (!transport) {
      res.writeHead(400).end();
      return;
    }
    await transport.handleRequest(req, res, body);
    return;
  }
  const transport = sessionId && transports.get(sessionId);
  if (!transport) {
    res.writeHead(400).end();
    return;
  }
  await transport.handleRequest(req, res);
}).listen(port, '127.0.0.1', () => process.stderr.write(`sdk server on ${port}\n`));
