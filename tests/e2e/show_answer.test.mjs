// show_answer over MCP from the official SDK client, on the stand-in desktop: the panel shows at
// the right edge with its text and a picture of the screen (overlays are shared with the capture
// here, so screenshots show the panel as the user sees it, while read_text, which reads the
// screen without the program's own overlays, never reads it); holding right Alt through the
// device feed scrolls it, and a short press closes it.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, tempRoot, connectClient, writePng } from './support.mjs';

const windir = path.join(path.dirname(path.dirname(process.env.TALVORO_BIN)), 'fixtures');
const root = tempRoot();
const feed = path.join(root, 'feed.jsonl');
const sceneFile = path.join(root, 'scene.json');
fs.writeFileSync(feed, '');
// A folder the stand-in desktop counts as a mapped network share, a local one, and links.
const share = path.join(root, 'share');
const local = path.join(root, 'local');
fs.mkdirSync(share);
fs.mkdirSync(local);
writePng(path.join(share, 'p.png'), 30, 20);
writePng(path.join(local, 'p.png'), 30, 20);
fs.symlinkSync(share, path.join(local, 'to_share'));
fs.symlinkSync(path.join(share, 'p.png'), path.join(local, 'linked.png'));
fs.writeFileSync(sceneFile, JSON.stringify({
  network_folders: [share],
  screen: { width: 1280, height: 800, dpi: 96, work_area: [0, 0, 1280, 760] },
  cursor: [400, 400],
  foreground: 'notes',
  processes: [{ pid: 40, exe: 'C:\\Apps\\notes.exe' }],
  windows: [{
    id: 'notes', title: 'Notes', pid: 40, rect: [40, 40, 700, 600], fill: '#FFFFFF',
    paint: [{ rect: [30, 70, 560, 100], text: 'Quarterly report is ready', size: 22 }],
    elements: [{ type: 'button', name: 'Save', rect: [60, 60, 120, 90], invoke: true }],
  }],
  feed,
}));
fs.mkdirSync(path.join(root, 'Talvoro'), { recursive: true });
fs.writeFileSync(path.join(root, 'Talvoro', 'settings.json'), JSON.stringify({ share_overlays: true }));

let server;
let client;
before(async () => {
  server = await startServer({ root, env: { WINDIR: windir, TALVORO_SIM_SCENE: sceneFile, TALVORO_LANG: 'en' } });
  client = await connectClient(server.url, server.key, 'e2e-answer');
});
after(async () => {
  await client?.close();
  await server?.stop();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const send = (...events) => fs.appendFileSync(feed, events.map((e) => JSON.stringify(e) + '\n').join(''));
async function call(name, args = {}) {
  const r = await client.callTool({ name, arguments: args });
  return { isError: r.isError ?? false, text: r.content[0].text };
}
// The panel is 409 wide (0.32 of the screen) with a margin of 16 at the work area's right; in a
// screenshot of that strip its header lies at rows 100 to 147 and its text below.
const panelRegion = '855, 0, 1264, 760';
const header = [10, 104, 360, 144];
const body = [10, 155, 390, 600];
let shots = 0;
async function panelShot() {
  const r = await client.callTool({ name: 'screenshot', arguments: { region: panelRegion } });
  const file = path.join(root, `panel-${shots++}.jpg`);
  fs.writeFileSync(file, Buffer.from(r.content[0].data, 'base64'));
  return file;
}
// The mean difference of the two screenshots' colours inside the box, decoded by Debian's Python
// imaging library.
function difference(a, b, box) {
  return Number(execFileSync('/usr/bin/python3', ['-c', `
import sys
from PIL import Image, ImageChops, ImageStat
box = tuple(int(v) for v in sys.argv[3].split(","))
d = ImageChops.difference(Image.open(sys.argv[1]).convert("RGB").crop(box), Image.open(sys.argv[2]).convert("RGB").crop(box))
print(sum(ImageStat.Stat(d).mean) / 3)
`, a, b, box.join(',')]).toString());
}
const whole = [0, 0, 409, 760];
// The first screenshot that shows what is wanted and stays as it is in the next one (the panel
// fades in and out).
async function until(want, what, ms = 5000) {
  let last;
  for (const end = Date.now() + ms; Date.now() < end; await sleep(150)) {
    const shot = await panelShot();
    if (last && want(last) && difference(shot, last, whole) < 0.5) return shot;
    last = shot;
  }
  assert.fail(`the panel never showed ${what}`);
}

let desktop;
let shown;
const lines = Array.from({ length: 40 }, (_, i) => `Line ${String(i + 1).padStart(2, '0')} of the answer`);

test('the panel shows the answer and a part of the screen, and says what it could not show', async () => {
  desktop = await panelShot();
  const got = await call('show_answer', {
    text: `# Steps\n${lines.join('\n')}`,
    images: ['60, 60, 400, 200', '/nowhere/p.png', 'http://127.0.0.1:9/p.png', 'w42'],
    title: '  Talvoro test  ',
  });
  const chars = `# Steps\n${lines.join('\n')}`.length;
  assert.deepEqual(got, {
    isError: false,
    text: `answer shown at the right edge of the screen (${chars} chars, 1 picture); the user scrolls it holding right Alt\n` +
      'not shown: /nowhere/p.png: FileNotFoundError: no such file: /nowhere/p.png; ' +
      'http://127.0.0.1:9/p.png: PermissionError: link points to a non-public address (127.0.0.1); not downloaded; ' +
      'w42: LookupError: unknown element w42',
  });
  shown = await until((shot) => difference(shot, desktop, body) > 20, 'its answer');
  // The agent's read of the screen leaves the program's own panel out.
  assert.deepEqual(await call('read_text', { region: panelRegion }),
    { isError: false, text: '[ocr en-US 0 lines in (855, 0, 1264, 760)]' });
});

test('holding right Alt scrolls the panel; a short press closes it', async () => {
  const over = { x: 1000, y: 400 };
  // Injected keys are never taken.
  send({ key: 165, down: true, injected: true }, { mouse: 'wheel', ...over, delta: -120 * 8 }, { key: 165, down: false, injected: true });
  await sleep(300);
  assert.ok(difference(await panelShot(), shown, body) < 2, 'the panel did not scroll');
  // A hand on the keys: the wheel turns a moment after the key goes down (the mouse hook comes
  // with the grab, from the hook thread).
  send({ mouse: 'move', ...over }, { key: 165, down: true });
  await sleep(200);
  send({ mouse: 'wheel', ...over, delta: -120 * 4 }, { mouse: 'wheel', ...over, delta: -120 * 4 });
  await sleep(200);
  send({ key: 165, down: false });
  const scrolled = await until((shot) => difference(shot, shown, body) > 5, 'its text scrolled');
  assert.ok(difference(scrolled, shown, header) < 2, 'the header stays');
  send({ key: 165, down: true }, { key: 165, down: false });
  await until((shot) => difference(shot, desktop, whole) < 2, 'the desktop again');
  assert.deepEqual(await call('show_answer', { text: ' \n ' }), { isError: false, text: 'answer panel removed' });
});

test('pictures come from local drives only: shares, devices and links to shares are refused', async () => {
  const refused = 'PermissionError: pictures come from local drives or http(s) links';
  const sources = ['\\\\fileserver\\pics\\p.png', '//fileserver/pics/p.png', '\\\\?\\UNC\\fileserver\\pics\\p.png',
    '\\\\.\\pipe\\p', path.join(share, 'p.png'), path.join(local, 'to_share', 'p.png'), path.join(local, 'linked.png'),
    path.join(local, 'p.png')];
  const got = await call('show_answer', { text: 'pictures', images: sources });
  assert.equal(got.isError, false);
  const [head, notShown] = got.text.split('\nnot shown: ');
  assert.match(head, /\(8 chars, 1 picture\)/);
  assert.deepEqual(notShown.split('; '), sources.slice(0, 7).map((s) => `${s}: ${refused}`));
  assert.deepEqual(await call('show_answer', { text: '' }), { isError: false, text: 'answer panel removed' });
});

test('an answer taller than the panel can hold says that its text was cut', async () => {
  const text = Array.from({ length: 19000 }, () => 'x').join('\n');
  const got = await call('show_answer', { text });
  assert.equal(got.isError, false);
  assert.match(got.text, /^answer shown at the right edge of the screen \(37999 chars, 0 pictures\)/);
  assert.match(got.text, /\nthe text was cut: the panel holds about \d+ chars of it at this width; the end reads …$/);
  assert.deepEqual(await call('show_answer', { text: '' }), { isError: false, text: 'answer panel removed' });
});

test('an answer over the tool\'s 20,000 characters says that its text was cut', async () => {
  const text = 'lorem ipsum dolor '.repeat(60000).slice(0, 1000000);
  const got = await call('show_answer', { text });
  assert.equal(got.isError, false);
  assert.match(got.text, /^answer shown at the right edge of the screen \(1000000 chars, 0 pictures\)/);
  assert.match(got.text, /\nthe text was cut: the panel holds the first 20000 chars of it$/);
  assert.deepEqual(await call('show_answer', { text: '' }), { isError: false, text: 'answer panel removed' });
});
