// OCR readings as the agent meets them over MCP: a recognition given up after 10 s is said to be
// unread, never shown as an empty area; a small cell of text is read with room around it; and the
// words a control already carries are not repeated as OCR text beside it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { callText, connectClient, startServer, tempRoot } from './support.mjs';

// The build's fixture Windows folder, with Debian's faces under Windows font names.
const windir = path.join(path.dirname(path.dirname(process.env.TALVORO_BIN)), 'fixtures');

async function until(condition, what) {
  for (let i = 0; i < 3000; ++i) {
    if (condition()) return;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error(`never: ${what}`);
}

// The window's scene in a temporary root, the server on it and a client.
async function open(window, extra = {}) {
  const root = tempRoot();
  const scene = path.join(root, 'scene.json');
  fs.writeFileSync(scene, JSON.stringify({ screen: { width: 1280, height: 800, dpi: 96 }, foreground: window.id, windows: [window], ...extra }));
  const server = await startServer({ root, env: { WINDIR: windir, TALVORO_SIM_SCENE: scene } });
  const client = await connectClient(server.url, server.key, 'e2e-ocr');
  return {
    root, call: (name, args) => callText(client, name, args),
    async close() { await client.close(); await server.stop(); },
  };
}

// On both roads of the window in front: OCR beside a poor element tree, and the pixel pass of a
// window without one.
test('a recognition given up after 10 s leaves the text unread, and says so', { timeout: 120000 }, async () => {
  const buttons = [{ type: 'button', name: 'Save', rect: [700, 120, 760, 150], invoke: true },
    { type: 'button', name: 'Close', rect: [800, 120, 860, 150], invoke: true }];
  await Promise.all([[], buttons].map(async (elements) => {
    const root = tempRoot();
    const hold = path.join(root, 'ocr-hold');
    fs.writeFileSync(hold, '');
    const s = await open({ id: 'viewer', title: 'Viewer', class: 'ViewerWindow', pid: 4100, exe: 'C:\\Apps\\viewer.exe',
      rect: [100, 100, 900, 700], fill: '#FFFFFF', elements }, { ocr_script: { lines: ['Quarterly report ready'], held_while: hold } });
    try {
      const looking = s.call('screen', { ocr: true });
      await until(() => fs.readFileSync(hold, 'utf8').includes('held'), 'the scan reached its OCR');
      // This one waits for the engines the held recognition keeps, and gives up too.
      assert.equal(await s.call('read_text'), 'ERROR Error executing tool read_text: TimeoutError: OCR gave up ' +
        'after 10 s; the text of this area is unread — call read_text again');
      const map = await looking;
      assert.match(map.split('\n')[0], elements.length ? / \+ocr \| text unread: OCR gave up\]$/
        : / \| fg window has no UI tree: .* \| text unread: OCR gave up\]$/);
      assert.doesNotMatch(map, /Quarterly/);

      fs.unlinkSync(hold);
      assert.match(await s.call('read_text'), /^\[ocr en-US 1 lines in \(100, 100, 900, 700\)\]\n"Quarterly report ready" @/);
      const again = await s.call('screen', { ocr: true });
      assert.doesNotMatch(again.split('\n')[0], /unread/);
      assert.match(again, /"Quarterly report ready"/);
    } finally {
      await s.close();
    }
  }));
});

test('read_text of an OCR element reads it with room around its glyphs, a 9-pixel cell too', async () => {
  const s = await open({ id: 'sheet', title: 'Budget', class: 'SheetWindow', pid: 40, exe: 'C:\\Apps\\sheet.exe',
    rect: [100, 100, 700, 500], fill: '#FFFFFF',
    paint: [{ rect: [30, 70, 400, 100], text: 'Quarterly budget', size: 22 },
      { rect: [30, 150, 120, 166], text: 'Rent', size: 12 }, { rect: [130, 150, 200, 166], text: '420', size: 12 }],
    elements: [{ type: 'button', name: 'Save', rect: [520, 120, 580, 150], invoke: true },
      { type: 'button', name: 'Close', rect: [620, 120, 680, 150], invoke: true }] });
  try {
    const map = await s.call('screen', { ocr: true });
    const cell = map.match(/ (1\.t\d+) ocr "420" @239,256 19x9/);
    assert.ok(cell, map);
    assert.equal(await s.call('read_text', { target: cell[1] }), '[ocr en-US 1 lines in (210, 232, 269, 281)]\n"420" @239,256');
  } finally {
    await s.close();
  }
});

test('the words of a line that a control carries are not repeated beside it', async () => {
  // "Save" on its button and the text painted right after it read as one line.
  const s = await open({ id: 'dlg', class: '#32770', title: 'Notepad', pid: 2208, exe: 'C:\\Windows\\notepad.exe',
    rect: [300, 200, 800, 420], frame: [307, 200, 793, 413], client: [308, 231, 792, 412], fill: '#FFFFFF',
    paint: [{ rect: [20, 40, 480, 64], text: 'Do you want to save changes to Untitled?', size: 16, color: '#003399' },
      { rect: [84, 164, 400, 188], text: 'changes before you close', size: 16 }],
    elements: [{ type: 'button', name: 'Save', rect: [320, 360, 380, 388], invoke: true },
      { type: 'button', name: 'Cancel', rect: [700, 360, 780, 388], invoke: true }] });
  try {
    const lines = (await s.call('read_text')).split('\n');
    assert.ok(lines.includes('"Save | changes before you close" @448,373'), lines.join('\n'));
    assert.deepEqual((await s.call('screen', { ocr: true })).split('\n').slice(1), [
      'w1 "Notepad" notepad.exe 307,200 486x213 FOREGROUND',
      ' 1.1 button "Save" @350,374',
      ' 1.2 button "Cancel" @740,374',
      ' 1.t3 ocr "Do you want to save changes to Untitled?" @467,250 293x15',
      ' 1.t4 ocr "changes before you close" @475,374 180x15',
    ]);
  } finally {
    await s.close();
  }
});
