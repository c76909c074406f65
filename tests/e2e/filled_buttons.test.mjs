// Words on filled buttons over MCP, with the stand-in's Tesseract reading the windows' pixels: white
// on blue and black on light blue in a dark window, a dialog's filled default button beside
// outlined ones, a dark editor's status bar and sidebar, and an invoice's "Pay now" at 100 % and
// 200 %. Each window is read on the pixel road (no element tree) and on the OCR road (a poor tree).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer, connectClient, callText, tempRoot } from './support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// The fonts the stand-in desktop draws the windows' words with.
const windir = path.join(path.dirname(path.dirname(process.env.TALVORO_BIN)), 'fixtures');

const running = [];
after(async () => {
  for (const { client, server } of running) {
    await client.close();
    await server.stop();
  }
});

const sceneFile = (name) => JSON.parse(fs.readFileSync(path.join(here, 'data', name), 'utf8'));
const front = (scene) => scene.windows.find((w) => w.id === scene.foreground);

// The window in front with two named controls of its own in its bottom-right corner, hidden under
// its ground colour: a tree too poor for the map, so the scan reads the window by OCR.
function withTree(scene) {
  const s = structuredClone(scene);
  const w = front(s);
  const [left, top, right, bottom] = w.rect;
  const side = Math.round(12 * (s.screen.dpi ?? 96) / 96);
  w.elements = ['Size grip', 'Corner'].map((name, k) => {
    const x = right - left - (30 + 14 * k) * side / 12, y = bottom - top - side - 2;
    w.paint.push({ rect: [x, y, x + side, y + side], color: w.fill });
    return { type: 'button', name, rect: [left + x, top + y, left + x + side, top + y + side] };
  });
  return s;
}

// The scene at twice its size on a 192 DPI screen: the window keeps its place, its drawing doubles.
function doubled(scene) {
  const s = structuredClone(scene);
  s.screen.dpi = 192;
  const w = front(s);
  const [left, top, right, bottom] = w.rect;
  w.rect = [left, top, left + 2 * (right - left), top + 2 * (bottom - top)];
  for (const p of w.paint) {
    p.rect = p.rect.map((v) => 2 * v);
    if (p.size) p.size *= 2;
  }
  return s;
}

async function open(scene) {
  const root = tempRoot();
  const file = path.join(root, 'scene.json');
  fs.writeFileSync(file, JSON.stringify(scene));
  const server = await startServer({ root, env: { WINDIR: windir, TALVORO_LANG: 'en', TALVORO_SIM_SCENE: file } });
  const client = await connectClient(server.url, server.key, 'e2e-filled');
  running.push({ client, server });
  return (name, args = {}) => callText(client, name, args);
}

// The texts of a map's elements of one role, and of a read_text answer's lines.
const named = (map, role) => [...map.matchAll(new RegExp(`^ +\\S+ ${role} "(.*)" @`, 'gm'))].map((m) => m[1]);
const readLines = (answer) => [...answer.matchAll(/^"(.*)" @-?\d+,-?\d+$/gm)].map((m) => m[1]);

// Reads the scene on both roads: the pixel road's buttons and text, the OCR road's lines, and
// read_text of the window in front on each.
async function readBothRoads(scene) {
  const pixels = await open(scene);
  const pixelMap = await pixels('screen');
  assert.match(pixelMap, /fg window has no UI tree/, pixelMap);
  const ocr = await open(withTree(scene));
  const ocrMap = await ocr('screen');
  assert.match(ocrMap.split('\n')[0], / \+ocr\]$/, ocrMap);
  return {
    buttons: named(pixelMap, 'button'),
    texts: named(pixelMap, 'text'),
    ocrLines: named(ocrMap, 'ocr'),
    read: readLines(await pixels('read_text')),
    readOnTree: readLines(await ocr('read_text')),
    pixelMap,
    ocrMap,
  };
}

function includesAll(list, wanted, what) {
  for (const w of wanted) assert.ok(list.includes(w), `${what}: no ${JSON.stringify(w)} in ${JSON.stringify(list)}`);
}

test('white words on blue and black words on light blue, in a dark window', async () => {
  const seen = await readBothRoads(sceneFile('filled_buttons_scene.json'));
  assert.deepEqual(seen.buttons, ['PLAY', 'Options', 'Store'], seen.pixelMap);
  includesAll(seen.texts, ['Arcade Hub', 'Choose a game to start'], 'pixel road');
  for (const lines of [seen.ocrLines, seen.read, seen.readOnTree])
    includesAll(lines, ['PLAY', 'Options', 'Store', 'Choose a game to start'], 'OCR');
});

test('a dialog\'s filled default button beside its outlined ones', async () => {
  const seen = await readBothRoads(sceneFile('save_dialog_scene.json'));
  assert.deepEqual(seen.buttons, ['Save', "Don't Save", 'Cancel'], seen.pixelMap);
  for (const lines of [seen.ocrLines, seen.read, seen.readOnTree])
    includesAll(lines, ['Do you want to save changes to Untitled?', 'Save', "Don't Save", 'Cancel'], 'OCR');
});

test('a dark editor\'s white-on-blue status bar and light-grey sidebar', async () => {
  const seen = await readBothRoads(sceneFile('dark_editor_scene.json'));
  const sidebar = ['main.py', 'utils.py', 'README.md', 'requirements.txt', 'config.json', 'tests', 'setup.cfg'];
  includesAll(seen.texts, [...sidebar, 'main', 'Spaces: 4', 'UTF-8', 'Python'], 'pixel road');
  for (const lines of [seen.ocrLines, seen.read, seen.readOnTree])
    includesAll(lines, [...sidebar, 'main', '0 errors', 'Ln 12, Col 4', 'Spaces: 4', 'UTF-8', 'Python'], 'OCR');
});

test('an invoice\'s "Pay now" at 100 % and at 200 %', async () => {
  const invoice = sceneFile('invoice_scene.json');
  for (const scene of [invoice, doubled(invoice)]) {
    const seen = await readBothRoads(scene);
    assert.deepEqual(seen.buttons, ['Pay now', 'Print'], seen.pixelMap);
    for (const lines of [seen.ocrLines, seen.read, seen.readOnTree])
      includesAll(lines, ['Customer: Northwind Ltd', 'Total: $120.00', 'Pay now', 'Print'], `OCR at ${scene.screen.dpi} DPI`);
  }
});

test('read_text of a region a little wider than a filled button reads its word', async () => {
  const call = await open(sceneFile('filled_buttons_scene.json'));
  // The PLAY button's fill is 340,280..500,320 on screen.
  for (const region of ['345,285,495,315', '335,275,505,325', '320,260,520,340'])
    assert.deepEqual(readLines(await call('read_text', { region })), ['PLAY'], region);
});
