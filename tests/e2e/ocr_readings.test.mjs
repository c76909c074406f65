// OCR readings as the agent meets them over MCP: a recognition given up after 10 s is said to be
// unread, never shown as an empty area; a small cell of text is read with room around it; and the
// words a control already carries are not repeated as OCR text beside it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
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
    root, client, call: (name, args) => callText(client, name, args),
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
    assert.ok(lines.includes('"Save changes before you close" @448,374'), lines.join('\n'));
    assert.deepEqual((await s.call('screen', { ocr: true })).split('\n').slice(1), [
      'w1 "Notepad" notepad.exe 307,200 486x213 FOREGROUND',
      ' 1.1 button "Save" @350,374',
      ' 1.2 button "Cancel" @740,374',
      ' 1.t3 ocr "Do you want to save changes to Untitled?" @467,250 293x15',
      ' 1.t4 ocr "changes before you close" @474,374 181x15',
    ]);
  } finally {
    await s.close();
  }
});

// An invoice in Russian with an English column of roles and Russian names in it, a filled "Pay
// now" button with no line in its column or row, and a check box beside the button; at 100 % and
// 200 % (every coordinate and size times k).
function invoice(k) {
  const r = (a) => a.map((v) => v * k);
  const text = (rect, t, size) => ({ rect: r(rect), text: t, size: size * k, color: '#101010' });
  return {
    id: 'invoice', title: 'Invoice', class: 'InvoiceWindow', pid: 4200, exe: 'C:\\Apps\\invoice.exe',
    rect: r([100, 100, 900, 600]), fill: '#FFFFFF', font_size: 16 * k,
    paint: [
      text([30, 20, 400, 50], 'Счёт на оплату', 20), text([30, 70, 400, 96], 'Поставщик: ООО Ромашка', 16),
      text([30, 104, 400, 130], 'Итого к оплате: 1 200 руб.', 16),
      text([460, 60, 600, 86], 'Manager', 16), text([460, 94, 600, 120], 'Орлова', 16),
      text([460, 128, 600, 154], 'Designer', 16), text([460, 162, 600, 188], 'Сова', 16),
      text([460, 196, 600, 222], 'Clerk', 16), text([460, 230, 600, 256], 'Рома', 16),
      { rect: r([600, 330, 700, 362]), color: '#2B6CB0' },
      { rect: r([614, 334, 700, 360]), text: 'Pay now', size: 16 * k, color: '#FFFFFF' },
    ],
    elements: [
      { type: 'checkbox', name: '', rect: r([560, 338, 576, 354]), toggle: 0 },
      { type: 'button', name: 'Print', rect: r([560, 440, 640, 470]), invoke: true },
      { type: 'button', name: 'Close', rect: r([660, 440, 740, 470]), invoke: true },
    ],
  };
}

for (const k of [1, 2]) {
  test(`at ${k * 100} %, names are found in either script and keep their reading when part of the window is read again`, async () => {
    const s = await open(invoice(k), { screen: { width: 1280 * k, height: 800 * k, dpi: 96 * k }, ocr_languages: ['ru', 'en-US'] });
    try {
      const map = await s.call('screen', { ocr: true });
      const id = (m, name) => m.match(new RegExp(` (1\\.t\\d+) ocr "${name}" @`))?.[1];
      // The Russian names in the English column keep their script. At 200 % the stand-in's Russian
      // reader misreads the names themselves ("Оэлова"), so what the two readings settle is seen
      // at 100 %.
      const names = k === 1 ? ['Pay now', 'Орлова', 'Сова', 'Manager'] : ['Pay now'];
      for (const name of names) assert.ok(id(map, name), `${name}:\n${map}`);
      const pay = id(map, 'Pay now');
      // By name, and by a name typed in the other script's look-alike letters, either way: the
      // stand-in's Russian reader, which knows English too, reads "ООО" in Latin letters at 100 %.
      assert.match(await s.call('click', { query: 'Pay now', observe: false }), new RegExp(`^found ${pay.replace('.', '\\.')} ocr "Pay now"`));
      assert.match(await s.call('click', { query: 'ООО Ромашка', observe: false }), /^found 1\.t\d+ ocr "Поставщик: (OOO|ООО) Ромашка"/);
      assert.match(await s.call('move_mouse', { query: 'Pаy now', observe: false }), /^found 1\.t\d+ ocr "Pay now"/);
      if (k === 1) {
        assert.match(await s.call('click', { query: 'Орлова', observe: false }), /^found 1\.t\d+ ocr "Орлова"/);
        assert.match(await s.call('click', { query: 'Cова', observe: false }), /^found 1\.t\d+ ocr "Сова"/);
      }
      assert.match(await s.call('wait', { text: 'Pаy nоw', timeout: 1 }), /^found 1: 1\.t\d+ ocr "Pay now"/);
      assert.match(await s.call('highlight', { query: 'рау', move_mouse: false, timeout: 1 }), /^found 1\.t\d+ ocr "Pay now" .*\nhighlighted 1 area/);
      assert.match(await s.call('screen', { query: 'Pаy' }), / ocr "Pay now"/);
      // The button alone, and the button as a target, read as the whole window read it.
      assert.match(await s.call('read_text', { region: r(k, [690, 420, 810, 470]).join(',') }), /\n"Pay now" @/);
      assert.match(await s.call('read_text', { target: pay }), /\n"Pay now" @/);
      // A repaint beside the button reads that part of the window again: same reading, same id.
      const box = map.match(/ (1\.\d+) checkbox /)[1];
      await s.call('ui_action', { target: box, action: 'toggle', observe: false });
      const again = await s.call('screen', { ocr: true });
      assert.match(again, / 1\.\d+ checkbox .* checked/, again);
      assert.equal(id(again, 'Pay now'), pay, again);
    } finally {
      await s.close();
    }
  });
}

function r(k, a) {
  return a.map((v) => v * k);
}

for (const k of [1, 2]) {
  test(`at ${k * 100} %, a line the engines split differently is read once, and a pixel element with room around it`, async () => {
    const s = await open({ id: 'dlg', title: 'Report', class: 'ReportWindow', pid: 4300, exe: 'C:\\Apps\\report.exe',
      rect: r(k, [100, 100, 800, 400]), fill: '#FFFFFF',
      paint: [{ rect: r(k, [30, 30, 660, 60]), text: "Save changes to 'report.txt' before closing?", size: 16 * k },
        { rect: r(k, [30, 90, 400, 116]), text: 'Account and billing', size: 16 * k },
        { rect: r(k, [30, 150, 400, 176]), text: 'Invoice', size: 16 * k },
        { rect: r(k, [30, 200, 400, 226]), text: 'Счёт на оплату', size: 16 * k }] },
    { screen: { width: 1280 * k, height: 800 * k, dpi: 96 * k }, ocr_languages: ['ru', 'en-US'] });
    try {
      const read = (await s.call('read_text')).split('\n').slice(1).map((l) => l.replace(/" @\d+,\d+$/, '').slice(1));
      // One line each. At 200 % the stand-in's Russian reader garbles the two long Latin lines
      // into Cyrillic words, which the merge keeps as Windows' Russian engine would give them.
      assert.equal(read.length, 4, read.join(' | '));
      if (k === 1) assert.deepEqual(read.slice(0, 2), ["Save changes to 'report.txt' before closing?", 'Account and billing']);
      assert.deepEqual(read.slice(2), ['Invoice', 'Счёт на оплату']);
      const map = await s.call('screen');
      const invoice = map.match(/ (1\.v\d+) text "Invoice" @/)?.[1];
      assert.ok(invoice, map);
      assert.match(await s.call('read_text', { target: invoice }), /^\[ocr ru\+en-US 1 lines in \([^)]*\)\]\n"Invoice" @/);
    } finally {
      await s.close();
    }
  });
}

// An annotated screenshot of an invoice's rows 24 pixels apart: the frames and ids leave every
// row's glyph box as it was ("Total", not "lotal" under a frame on its letters).
for (const k of [1, 2]) {
  test(`at ${k * 100} %, an annotated screenshot leaves the framed words as they are`, async () => {
    const rows = ['Subtotal: 100.00', 'Tax: 20.00', 'Total: 120.00', 'Thank you'];
    const s = await open({ id: 'bill', title: 'Bill', class: 'BillWindow', pid: 4400, exe: 'C:\\Apps\\bill.exe',
      rect: r(k, [100, 100, 700, 400]), fill: '#FFFFFF',
      paint: rows.map((t, i) => ({ rect: r(k, [40, 40 + 24 * i, 400, 60 + 24 * i]), text: t, size: 16 * k, color: '#101010' })),
      elements: [{ type: 'button', name: 'Save', rect: r(k, [520, 320, 580, 350]), invoke: true },
        { type: 'button', name: 'Close', rect: r(k, [600, 320, 660, 350]), invoke: true }] },
    { screen: { width: 1280 * k, height: 800 * k, dpi: 96 * k } });
    try {
      const map = await s.call('screen', { ocr: true });
      const boxes = [...map.matchAll(/ 1\.t\d+ ocr ".*" @(\d+),(\d+) (\d+)x(\d+)/g)]
        .map((m) => m.slice(1).map(Number)).map(([x, y, w, h]) => [x - Math.floor(w / 2), y - Math.floor(h / 2), w, h]);
      assert.ok(boxes.length >= 3, map);
      const origin = r(k, [120, 120]);
      const seen = async (annotate, name) => {
        const shot = await s.client.callTool({ name: 'screenshot',
          arguments: { region: [...origin, ...r(k, [480, 280])].join(','), annotate, max_side: 4000, quality: 100 } });
        const file = path.join(s.root, name);
        fs.writeFileSync(file, Buffer.from(shot.content[0].data, 'base64'));
        return file;
      };
      const plain = await seen(false, 'plain.jpg'), annotated = await seen(true, 'annotated.jpg');
      // The mean difference of the two pictures inside each glyph box, and over the whole picture.
      const [inside, whole] = JSON.parse(execFileSync('/usr/bin/python3', ['-c', `
import json, sys
from PIL import Image, ImageChops
a, b = (Image.open(f).convert("L") for f in sys.argv[1:3])
d = ImageChops.difference(a, b)
ox, oy = json.loads(sys.argv[3])
boxes = json.loads(sys.argv[4])
def mean(box):
    px = list(d.crop(box).getdata())
    return sum(px) / max(len(px), 1)
print(json.dumps([[mean((x - ox, y - oy, x - ox + w, y - oy + h)) for x, y, w, h in boxes], mean((0, 0) + d.size)]))
`, plain, annotated, JSON.stringify(origin), JSON.stringify(boxes)]).toString());
      assert.ok(whole > 1, `the frames and ids were drawn: ${whole}`);
      for (const m of inside) assert.ok(m < 6, `a glyph box changed by ${m}: ${inside}`);
    } finally {
      await s.close();
    }
  });
}
