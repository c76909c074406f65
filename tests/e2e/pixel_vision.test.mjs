// Pixel vision over MCP on the demo desktop: the sketch pad shows no element tree, so once it is in
// front its controls come into the map from its pixels as "v" elements, with ids that hold from
// one scan to the next and that the acting tools take.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startServer, connectClient, callText } from './support.mjs';

// The fonts the stand-in desktop draws the window's words with, which OCR then reads.
const windir = path.join(path.dirname(path.dirname(process.env.TALVORO_BIN)), 'fixtures');

let server;
let client;
before(async () => {
  server = await startServer({ env: { WINDIR: windir, TALVORO_LANG: 'en' } });
  client = await connectClient(server.url, server.key, 'e2e-pixels');
});
after(async () => {
  await client?.close();
  await server?.stop();
});

const call = (name, args) => callText(client, name, args);

const sketchPad = [
  'w6 "Sketch Pad" sketchpad.exe 1247,520 646x473 FOREGROUND',
  ' 6.v1 text "Sketch Pad" @1299,535',
  ' 6.v2 icon @1268,572',
  ' 6.v3 icon @1308,572',
  ' 6.v4 icon @1348,572',
  ' 6.v5 icon @1388,572',
  ' 6.v6 edit ="Untitled sketch" @1521,632 366x28',
  ' 6.v7 button "Save" @1770,632',
  ' 6.v8 text "Title:" @1280,631',
  ' 6.v9 text "Brush size: 12 px" @1325,680',
  ' 6.v10 text "Ready" @1287,970',
];

test('a window without an element tree shows its controls as pixel elements with steady ids', async () => {
  assert.equal((await call('activate_window', { window: 'Sketch Pad' })).split('\n')[0], 'activated w6 "Sketch Pad"');
  const first = await call('screen');
  // Seq 2 was the Save As dialog read with OCR (its drawn label); seq 3 the dialog's window after the
  // activation, seq 4 the sketch pad from its pixels.
  const header = '[seq 4 | 1920x1080 | fg w6 "Sketch Pad" | 14 el | Nms | fg window has no UI tree: its elements ' +
    '(v*) were found from pixels | no saved controls for sketchpad.exe: if it is a game, learn its controls first ' +
    '(see app_notes)]';
  assert.deepEqual(first.split('\n').slice(0, 12), [header, ...sketchPad]);
  // Nothing changed on screen: the next map is the same one.
  assert.equal(await call('screen'), first);

  // A click on a pixel element goes to its centre.
  const clicked = await call('click', { target: '6.v3' });
  assert.match(clicked, /^clicked 6\.v3 @1308,572 /);
  assert.equal((await call('screen')).split('\n').slice(1, 12).join('\n'), sketchPad.join('\n'));
});

test('icons the agent names keep their names in every later map, and so do icons that look the same', async () => {
  await call('activate_window', { window: 'Sketch Pad' });
  await call('screen');
  assert.equal(await call('label_icons', { labels: { '6.v2': 'Pencil', '6.v3': 'Eraser', w1: 'x' } }),
    'sketchpad.exe: 2 icon name(s) saved (2 known); skipped (not pixel icons on screen): w1');
  // The four tool icons are one square in a frame, in four colours: the blue pencil's picture
  // also fits the green one, the red eraser's the yellow one.
  const named = [...sketchPad];
  named[2] = ' 6.v2 icon "Pencil" @1268,572';
  named[3] = ' 6.v3 icon "Eraser" @1308,572';
  named[4] = ' 6.v4 icon "Pencil" @1348,572';
  named[5] = ' 6.v5 icon "Eraser" @1388,572';
  assert.deepEqual((await call('screen')).split('\n').slice(1, 12), named);
  // An empty label forgets the picture: the icons it named are unnamed again.
  assert.equal(await call('label_icons', { labels: { '6.v3': '' } }),
    'sketchpad.exe: 0 icon name(s) saved, 1 forgotten (1 known)');
  named[3] = sketchPad[3];
  named[5] = sketchPad[5];
  assert.deepEqual((await call('screen')).split('\n').slice(1, 12), named);
});
