// The reading tools over MCP on the demo desktop: `windows`, `screen` in its views, and `status`,
// from the official SDK client against the headless server.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, connectClient } from './support.mjs';

let server;
let client;
before(async () => {
  server = await startServer();
  client = await connectClient(server.url, server.key, 'e2e-screen');
});
after(async () => {
  await client?.close();
  await server?.stop();
});

// The one text of a result; the scan time of the header varies with the machine.
async function call(name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return { isError: result.isError ?? false, text: result.content[0].text.replace(/ \| \d+ms/, ' | Nms') };
}

const windowsList = [
  'w1 "Taskbar" explorer.exe 0,1032 1920x48',
  'w2 "Save As" notepad.exe 567,300 586x393 FOREGROUND',
  'w3 "notes.txt - Notepad" notepad.exe 207,100 1086x753',
  'w4 "Example Domain - Google Chrome" chrome.exe 407,40 1386x953',
  'w5 "Sticky Notes" stickynotes.exe 7,120 186x473',
  'w6 "Sketch Pad" sketchpad.exe 1247,520 646x473',
].join('\n');

test('windows lists the top-level windows, whatever the arguments', async () => {
  assert.deepEqual(await call('windows'), { isError: false, text: windowsList });
  assert.deepEqual(await call('windows', { since: 'no', x: [1] }), { isError: false, text: windowsList });
});

test('screen without arguments gives the overview of the dialog in front', async () => {
  assert.deepEqual(await call('screen'), {
    isError: false,
    text: [
      '[seq 1 | 1920x1080 | fg w2 "Save As" | 10 el | Nms +ocr]',
      'w2 "Save As" notepad.exe 567,300 586x393 FOREGROUND',
      ' 2.1 tree "Navigation" @668,440 184x200',
      '  2.2 treeitem "Desktop" @668,358',
      '  2.3 treeitem "Documents" @668,380 selected',
      ' 2.4 edit "File name:" ="notes.txt" @905,571 450x23 focus',
      ' 2.5 button "Save" @990,655',
      ' 2.6 button "Cancel" @1096,655',
      'w1 "Taskbar" explorer.exe 0,1032 1920x48 -- 4 elements not shown: screen(window="w1")',
      'other windows: w3 "notes.txt - Notepad" notepad.exe 207,100 1086x753; ' +
        'w4 "Example Domain - Google Chrome" chrome.exe 407,40 1386x953; w5 "Sticky Notes" stickynotes.exe 7,120 186x473; ' +
        'w6 "Sketch Pad" sketchpad.exe 1247,520 646x473',
    ].join('\n'),
  });
});

test('screen since the current map reports no changes; an unknown seq gives the map', async () => {
  assert.deepEqual(await call('screen', { since: 1 }), {
    isError: false, text: '[seq 1 | 1920x1080 | fg w2 "Save As" | 10 el | Nms +ocr | no changes]',
  });
  const whole = await call('screen', { since: 99 });
  assert.match(whole.text, /^\[seq 1 \| 1920x1080 \| fg w2 "Save As" \| 10 el \| Nms \+ocr\]\nw1 "Taskbar"/);
});

test('screen with query and with region narrow the map', async () => {
  assert.deepEqual(await call('screen', { query: 'save' }), {
    isError: false,
    text: '[seq 1 | 1920x1080 | fg w2 "Save As" | 10 el | Nms +ocr]\n' +
      'w2 "Save As" notepad.exe 567,300 586x393 FOREGROUND\n' +
      ' 2.5 button "Save" @990,655',
  });
  assert.deepEqual(await call('screen', { region: ' 500, 500,1000.9 ,700' }), {
    isError: false,
    text: '[seq 1 | 1920x1080 | fg w2 "Save As" | 10 el | Nms +ocr]\n' +
      'w2 "Save As" notepad.exe 567,300 586x393 FOREGROUND\n' +
      ' 2.4 edit "File name:" ="notes.txt" @905,571 450x23 focus\n' +
      ' 2.5 button "Save" @990,655',
  });
});

test('bad arguments of screen and status are refused before any work', async () => {
  for (const [name, args, message] of [
    ['screen', { region: '1,2,3' }, "region must be 'l,t,r,b'"],
    ['screen', { limit: 5.5 }, 'failed to deserialize parameters: invalid type: floating point `5.5`, expected i64'],
    ['status', { threads: null }, 'failed to deserialize parameters: invalid type: null, expected a boolean'],
  ]) {
    await assert.rejects(client.callTool({ name, arguments: args }),
      (e) => e.code === -32602 && e.message === `MCP error -32602: ${message}`, `${name} ${JSON.stringify(args)}`);
  }
});

test('screen reads a covered window by name and then keeps it in the map', async () => {
  assert.deepEqual(await call('screen', { window: 'notes.txt' }), {
    isError: false,
    text: [
      '[seq 2 | 1920x1080 | fg w2 "Save As" | 16 el | Nms +ocr]',
      'w3 "notes.txt - Notepad" notepad.exe 207,100 1086x753',
      ' 3.1 menubar "Application" @750,139 1084x22',
      '  3.2 menuitem "File" @228,139 collapsed',
      '  3.3 menuitem "Edit" @268,139 collapsed',
      '  3.4 menuitem "Format" @318,139 collapsed',
      ' 3.5 statusbar "Status Bar" @750,841 1084x22',
      '  3.6 text "Ln 1, Col 22" @960,841',
    ].join('\n'),
  });
  assert.deepEqual(await call('screen', { since: 2, window: 'notes.txt' }), {
    isError: false,
    text: '[seq 2 | 1920x1080 | fg w2 "Save As" | 16 el | Nms +ocr | no changes in this window since seq 2]',
  });
  const overview = await call('screen');
  assert.match(overview.text,
    /\nw3 "notes\.txt - Notepad" notepad\.exe 207,100 1086x753 -- 6 elements not shown: screen\(window="w3"\)\n/);
  assert.deepEqual(await call('screen', { window: 'Calculator' }), {
    isError: true, text: "Error executing tool screen: LookupError: window 'Calculator' not found",
  });
});

test('status answers the engine status as compact JSON', async () => {
  const { isError, text } = await call('status', { threads: true });
  assert.equal(isError, false);
  const status = JSON.parse(text);
  // Compact: no blank anywhere outside the strings (numbers keep their own form, such as 1.0).
  assert.doesNotMatch(text.replace(/"(?:[^"\\]|\\.)*"/g, '""'), /\s/);
  assert.deepEqual(Object.keys(status), ['capture', 'scans', 'auto_scans', 'map_seq', 'elements', 'last_scan_ms',
    'ocr', 'source', 'vision_ms', 'detector', 'impl']);
  assert.equal(status.map_seq, 2);
  assert.equal(status.elements, 16);
  assert.equal(status.source, 'uia');
});
