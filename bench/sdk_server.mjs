// The official TypeScript SDK's own streamable HTTP server with one trivial tool, stateful
// sessions as its documentation sets them up: the reference the benchmark compares against.
import http from 'node:http';
import { randomUUID } from 'node:crypto';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { McpServer } = require('@modelcontextprotocol/sdk/server/mcp.js');
const { StreamableHTTPServerTransport } = require('@modelcontextprotocol/sdk/server/streamableHttp.js');
const { isInitializeRequest } = require('@modelcontextprotocol/sdk/types.js');

const port = Number(process.argv[2]);
const transports = new Map();

function newServer() {
  const server = new McpServer({ name: 'sdk-reference', version: '1.0.0' });
  server.registerTool('status', { description: 'Trivial status tool.' }, async () => ({
    content: [{ type: 'text', text: 'ok' }],
  }));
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
