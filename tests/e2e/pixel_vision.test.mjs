// Pixel vision over MCP on the demo desktop: the sketch pad shows no element tree, so once it is in
// front its controls come into the map from its pixels as "v" elements, with ids that hold from
// one scan to the next and that the acting tools take.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, connectClient, callText, tempRoot, pngBytes } from './support.mjs';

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
  ' 6.v2 icon @1269,573',
  ' 6.v3 icon @1309,573',
  ' 6.v4 icon @1349,573',
  ' 6.v5 icon @1389,573',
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
  assert.match(clicked, /^clicked 6\.v3 @1309,573 /);
  assert.equal((await call('screen')).split('\n').slice(1, 12).join('\n'), sketchPad.join('\n'));
});

test('icons the agent names keep their names in every later map, and so do icons that look the same', async () => {
  await call('activate_window', { window: 'Sketch Pad' });
  await call('screen');
  assert.equal(await call('label_icons', { labels: { '6.v2': 'Pencil', '6.v3': 'Eraser', w1: 'x' } }),
    'sketchpad.exe: 2 icon name(s) saved (2 known); skipped (not pixel icons on screen): w1');
  // The four tool icons are one square in a frame with centres of four colours: the blue pencil's
  // picture does not name the green one, nor the red eraser's the yellow one.
  const named = [...sketchPad];
  named[2] = ' 6.v2 icon "Pencil" @1269,573';
  named[3] = ' 6.v3 icon "Eraser" @1309,573';
  assert.deepEqual((await call('screen')).split('\n').slice(1, 12), named);
  // An empty label forgets the picture: the icon it named is unnamed again.
  assert.equal(await call('label_icons', { labels: { '6.v3': '' } }),
    'sketchpad.exe: 0 icon name(s) saved, 1 forgotten (1 known)');
  named[3] = sketchPad[3];
  assert.deepEqual((await call('screen')).split('\n').slice(1, 12), named);
});

// A game of its own: four icons in the same grey frame, their centres of four colours, two of
// them close in colour (ruby and sun).
function gemScene(root) {
  const paint = [];
  ['#C04020', '#2060C0', '#208040', '#C07020'].forEach((color, i) => {
    const x = 20 + i * 36;
    paint.push({ rect: [x, 40, x + 28, 68], color: '#808080' }, { rect: [x + 2, 42, x + 26, 66], color: '#E8E8E8' },
      { rect: [x + 8, 48, x + 20, 60], color });
  });
  const scene = path.join(root, 'gems.json');
  fs.writeFileSync(scene, JSON.stringify({
    screen: { width: 1280, height: 800, dpi: 96 }, foreground: 'game',
    windows: [{ id: 'game', class: 'GameFrame', title: 'Gem Quest', pid: 5100, exe: 'C:\\Games\\gemquest.exe',
      rect: [200, 100, 700, 500], frame: [207, 100, 693, 493], client: [208, 131, 692, 492], fill: '#FFFFFF', paint }],
  }));
  return scene;
}
const gemIcons = (text) => text.split('\n').filter((l) => l.startsWith(' 1.v'));
const unnamedGems = [' 1.v1 icon @233,153', ' 1.v2 icon @269,153', ' 1.v3 icon @305,153', ' 1.v4 icon @341,153'];

test('icons in the same frame keep their own names: an icon alike in all but colour is another icon', async () => {
  const root = tempRoot();
  const gems = await startServer({ root, env: { WINDIR: windir, TALVORO_SIM_SCENE: gemScene(root) } });
  const agent = await connectClient(gems.url, gems.key, 'e2e-gems');
  try {
    const gemCall = (name, args) => callText(agent, name, args);
    assert.deepEqual(gemIcons(await gemCall('screen')), unnamedGems);
    assert.equal(await gemCall('label_icons', { labels: { '1.v1': 'Ruby', '1.v2': 'Sapphire' } }),
      'gemquest.exe: 2 icon name(s) saved (2 known)');
    const named = [' 1.v1 icon "Ruby" @233,153', ' 1.v2 icon "Sapphire" @269,153', unnamedGems[2], unnamedGems[3]];
    assert.deepEqual(gemIcons(await gemCall('screen')), named);
    // Naming the sun keeps the ruby.
    assert.equal(await gemCall('label_icons', { labels: { '1.v4': 'Sun' } }), 'gemquest.exe: 1 icon name(s) saved (3 known)');
    named[3] = ' 1.v4 icon "Sun" @341,153';
    assert.deepEqual(gemIcons(await gemCall('screen')), named);
  } finally {
    await agent.close();
    await gems.stop();
  }
});

// Pictures past the reading budget (256 MiB decoded): six grey pictures of 4096 x 4096 pixels take
// 288 MiB, so one of them is not read. The names saved after them are read first, in this run and
// the next, and so is the small picture saved before them; the agent hears how many are not read.
test('names saved into a store past its reading budget are there after a restart, and so are older ones that fit', async () => {
  const root = tempRoot();
  const store = path.join(root, 'Talvoro', 'apps', 'gemquest.exe.icons.json');
  const env = { WINDIR: windir, TALVORO_SIM_SCENE: gemScene(root) };
  let gems = await startServer({ root, env });
  let agent = await connectClient(gems.url, gems.key, 'e2e-store-first');
  const restart = async (name) => {
    await agent.close();
    await gems.stop();
    gems = await startServer({ root, env });
    agent = await connectClient(gems.url, gems.key, name);
  };
  try {
    await callText(agent, 'screen');
    assert.equal(await callText(agent, 'label_icons', { labels: { '1.v3': 'Emerald' } }),
      'gemquest.exe: 1 icon name(s) saved (1 known)');
    const big = pngBytes(4096, 4096).toString('base64');
    const records = Array.from({ length: 6 }, (_, i) => ({ label: `Map ${i}`, png: big, note: 'by hand' }));
    fs.writeFileSync(store, JSON.stringify([...JSON.parse(fs.readFileSync(store, 'utf8')), ...records]));
    await restart('e2e-store');
    const emerald = ' 1.v3 icon "Emerald" @305,153';
    const first = await callText(agent, 'screen');
    assert.deepEqual(gemIcons(first), [unnamedGems[0], unnamedGems[1], emerald, unnamedGems[3]]);
    assert.match(first.split('\n')[0],
      / \| 1 stored icon names of gemquest\.exe not read: their pictures pass the store's reading budget\]$/);
    assert.equal(await callText(agent, 'label_icons', { labels: { '1.v1': 'Ruby', '1.v2': 'Sapphire' } }),
      'gemquest.exe: 2 icon name(s) saved (8 known); 1 stored name(s) not read: the pictures would take more ' +
      'than 256 MiB');
    await restart('e2e-store-again');
    assert.deepEqual(gemIcons(await callText(agent, 'screen')),
      [' 1.v1 icon "Ruby" @233,153', ' 1.v2 icon "Sapphire" @269,153', emerald, unnamedGems[3]]);
    // Every stored record is still in the file, the member this program does not know with it.
    const kept = JSON.parse(fs.readFileSync(store, 'utf8'));
    assert.deepEqual(kept.map((r) => [r.label, r.note]),
      [['Emerald', undefined], ...records.map((_, i) => [`Map ${i}`, 'by hand']), ['Ruby', undefined],
        ['Sapphire', undefined]]);
  } finally {
    await agent.close();
    await gems.stop();
  }
});
