// highlight and clear_highlight over MCP from the official client, on the demo desktop: frames
// from element ids, a query, a region and a point, and the refusals before anything is shown.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, connectClient } from './support.mjs';

let server;
let client;
before(async () => {
  server = await startServer();
  client = await connectClient(server.url, server.key, 'e2e-highlight');
});
after(async () => {
  await client?.close();
  await server?.stop();
});

async function call(name, args = {}) {
  const r = await client.callTool({ name, arguments: args });
  return { isError: r.isError ?? false, text: r.content[0].text };
}

const line = (n, at, note, t = 30) =>
  `highlighted ${n} area${n === 1 ? '' : 's'} at @${at}; ${note}. It disappears when the user moves the mouse or after ${t}s.`;

test('highlight frames what the agent names, and clear_highlight removes the frames', async () => {
  await call('screen');
  const cases = [
    [{ target: '2.5, ,2.6', move_mouse: false }, line(2, '990,655', 'mouse left where it was')],
    [{ x: 100, y: 200, move_mouse: false, timeout: 2.5 }, line(1, '100,200', 'mouse left where it was', 2)],
    [{ region: '100, 100, 301, 200', move_mouse: false }, line(1, '200,150', 'mouse left where it was')],
    [{ x: -10, y: 500, move_mouse: false, timeout: 1000 }, line(1, '7,500', 'mouse left where it was', 600)],
    [{ query: 'Cancel', label: 'Здесь', move_mouse: false }, null],
  ];
  for (const [args, want] of cases) {
    const got = await call('highlight', args);
    if (want) assert.deepEqual(got, { isError: false, text: want }, JSON.stringify(args));
    else assert.match(got.text, /Cancel[^\n]*\nhighlighted 1 area at @1096,655; mouse left where it was\./);
  }
  assert.deepEqual(await call('clear_highlight'), { isError: false, text: 'highlight cleared' });
  // clear_highlight reads nothing of what the call carries.
  assert.deepEqual(await call('clear_highlight', { x: 1, y: 2.5 }), { isError: false, text: 'highlight cleared' });
});

test('refusals come before anything is shown', async () => {
  const refused = (message) => ({ isError: true, text: `Error executing tool highlight: ${message}` });
  assert.deepEqual(await call('highlight', { target: ' , ' }), refused('IndexError: list index out of range'));
  assert.deepEqual(await call('highlight', { region: '1,2,3,x' }), refused("ValueError: could not convert string to float: 'x'"));
  assert.deepEqual(await call('highlight', { x: 100 }), refused('ValueError: give target (element id[s]), query (text to find), region or x,y'));
  assert.deepEqual(await call('highlight', { x: 5000, y: 5000 }), refused('ValueError: the highlight lies outside the screen'));
  // The screen's right and bottom edges are outside it, its left and top edges inside.
  const edges = [
    ['1920,1080,1930,1090', null],
    ['1920,0,1930,100', null],
    ['0,1080,100,1090', null],
    ['-10,-10,0,100', null],
    ['0,-10,100,0', null],
    ['1919,1079,1930,1090', '1919,1079'],
    ['-10,-10,1,1', '0,0'],
  ];
  for (const [region, at] of edges) {
    const want = at ? { isError: false, text: line(1, at, 'mouse left where it was') } : refused('ValueError: the highlight lies outside the screen');
    assert.deepEqual(await call('highlight', { region, move_mouse: false }), want, region);
  }
  assert.deepEqual(await call('highlight', { target: '2.5', move_mouse: 'yes' }).catch((e) => e.message), 'MCP error -32602: failed to deserialize parameters: invalid type: string "yes", expected a boolean');
});
