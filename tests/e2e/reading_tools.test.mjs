// read_text and screenshot over MCP from the official SDK client, with Tesseract reading the
// stand-in desktop's own pixels: a notes window whose words are only pixels (its tree has two
// buttons), and a blocked game's window behind it.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, tempRoot, connectClient } from './support.mjs';

// The build's fixture Windows folder, with Debian's faces under Windows font names.
const windir = path.join(path.dirname(path.dirname(process.env.TALVORO_BIN)), 'fixtures');

const scene = {
  screen: { width: 1280, height: 800 },
  ocr_languages: ['ru', 'en-US'],
  foreground: 'notes',
  processes: [{ pid: 40, exe: 'C:\\Apps\\notes.exe' }, { pid: 41, exe: 'C:\\Games\\game.exe' }],
  windows: [
    {
      id: 'notes', title: 'Notes', pid: 40, rect: [100, 100, 700, 500], fill: '#FFFFFF',
      paint: [
        { rect: [30, 70, 560, 100], text: 'Quarterly report is ready', size: 22 },
        { rect: [30, 130, 560, 160], text: 'Позвонить в банк завтра', size: 22 },
        { rect: [30, 190, 560, 220], text: 'Meeting at 10:30', size: 22 },
      ],
      elements: [
        { type: 'button', name: 'Save', rect: [120, 120, 180, 150], invoke: true },
        { type: 'button', name: 'Close', rect: [620, 120, 680, 150], invoke: true },
      ],
    },
    {
      id: 'game', title: 'Game', pid: 41, rect: [600, 450, 1200, 750], fill: '#208040',
      paint: [{ rect: [220, 120, 580, 160], text: 'SECRET SCORE 9000', size: 26, color: '#FFFFFF' }],
    },
  ],
};

let server;
let client;
before(async () => {
  const root = tempRoot();
  const file = path.join(root, 'scene.json');
  fs.writeFileSync(file, JSON.stringify(scene));
  server = await startServer({ root, env: { WINDIR: windir, TALVORO_SIM_SCENE: file, TALVORO_BLOCK: 'game.exe' } });
  client = await connectClient(server.url, server.key, 'e2e-reading');
});
after(async () => {
  await client?.close();
  await server?.stop();
});

async function text(name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.content.length, 1);
  return { isError: result.isError ?? false, text: result.content[0].text };
}

// The OCR lines of a read_text answer as [text, x, y].
function ocrLines(answer) {
  return answer.split('\n').slice(1).map((l) => {
    const m = l.match(/^"(.*)" @(-?\d+),(-?\d+)$/);
    assert.ok(m, l);
    return [m[1], Number(m[2]), Number(m[3])];
  });
}

// Decodes the JPEG with Debian's Python imaging library: size and the colours asked for.
function decodeJpeg(bytes, points) {
  const file = path.join(server.root, 'shot.jpg');
  fs.writeFileSync(file, bytes);
  const out = execFileSync('/usr/bin/python3', ['-c', `
import json, sys
from PIL import Image
im = Image.open(sys.argv[1])
assert im.format == "JPEG", im.format
px = im.convert("RGB")
print(json.dumps({"size": im.size, "mode": im.mode, "at": [px.getpixel(tuple(p)) for p in json.loads(sys.argv[2])]}))
`, file, JSON.stringify(points)]);
  return JSON.parse(out.toString());
}

test('screen shows the words of the window in front as OCR lines with ids', async () => {
  const { isError, text: map } = await text('screen');
  assert.equal(isError, false);
  assert.match(map, /^\[seq \d+ \| 1280x800 \| fg w1 "Notes" \| 5 el \| \d+ms \+ocr\]\nw1 "Notes" notes\.exe 100,100 600x400 FOREGROUND\n/);
  assert.match(map, / 1\.1 button "Save" @150,135/);
  assert.match(map, / 1\.2 button "Close" @650,135\n/);
  for (const words of ['Quarterly report is ready', 'Позвонить в банк завтра', 'Meeting at 10:30'])
    assert.match(map, new RegExp(` 1\\.t\\d+ ocr "${words}" @\\d+,\\d+`), map);
  assert.doesNotMatch(map, /SECRET/);
});

test('read_text returns the lines near their boxes and never the blocked game', async () => {
  const { isError, text: answer } = await text('read_text');
  assert.equal(isError, false, answer);
  assert.match(answer, /^\[ocr ru\+en-US 5 lines in \(100, 100, 700, 500\)\]\n/);
  const lines = ocrLines(answer);
  // The two buttons, drawn as the window draws its controls, and the words it paints itself.
  assert.deepEqual(lines.map((l) => l[0]),
    ['Save', 'Close', 'Quarterly report is ready', 'Позвонить в банк завтра', 'Meeting at 10:30']);
  // Each line's centre lies in the middle of the row it was painted in.
  for (const [i, [, x, y]] of lines.slice(2).entries()) {
    assert.ok(Math.abs(y - (100 + 70 + 60 * i + 12)) <= 6, `line ${i} at y ${y}`);
    assert.ok(x > 130 && x < 420, `line ${i} at x ${x}`);
  }
  const region = await text('read_text', { region: '600, 450, 1280, 800' });
  assert.equal(region.isError, false);
  assert.doesNotMatch(region.text, /SECRET|9000/);
  assert.deepEqual(await text('read_text', { window: 'Notepad' }),
    { isError: true, text: "Error executing tool read_text: LookupError: window 'Notepad' not found" });
  assert.deepEqual(await text('read_text', { region: '1,2,3' }),
    { isError: true, text: "Error executing tool read_text: ValueError: region must be 'left,top,right,bottom'" });
});

test('screenshot answers a JPEG and its caption; annotate draws the id frames', async () => {
  const result = await client.callTool({ name: 'screenshot', arguments: { annotate: true } });
  assert.equal(result.isError ?? false, false);
  assert.equal(result.content.length, 2);
  const [image, caption] = result.content;
  assert.equal(image.type, 'image');
  assert.equal(image.mimeType, 'image/jpeg');
  assert.equal(image.data.length % 4, 0);
  assert.equal(caption.type, 'text');
  assert.equal(caption.text,
    'screenshot of 0,0..1280,800; screen_x = 0 + img_x / 1.0000; screen_y = 0 + img_y / 1.0000 ' +
    '(blocked applications hidden)');
  const bytes = Buffer.from(image.data, 'base64');
  assert.deepEqual([...bytes.subarray(0, 2)], [0xFF, 0xD8]);
  // The Save button's frame just above its top edge, the notes' white, the game's part outside the
  // front window painted black.
  const decoded = decodeJpeg(bytes, [[150, 117], [400, 300], [900, 700], [1100, 600]]);
  assert.deepEqual(decoded.size, [1280, 800]);
  assert.equal(decoded.mode, 'RGB');
  const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) <= 40);
  assert.ok(near(decoded.at[0], [255, 0, 80]), `frame ${decoded.at[0]}`);
  assert.ok(near(decoded.at[1], [255, 255, 255]), `notes ${decoded.at[1]}`);
  assert.ok(near(decoded.at[2], [0, 0, 0]), `game ${decoded.at[2]}`);
  assert.ok(near(decoded.at[3], [0, 0, 0]), `game ${decoded.at[3]}`);
  fs.writeFileSync(path.join(path.dirname(process.env.TALVORO_BIN), '..', 'e2e_screenshot.jpg'), bytes);
  // The Save button's id stands in yellow just above its frame, where it covers none of its word.
  const band = (top, bottom) => {
    const points = [];
    for (let y = top; y < bottom; ++y) for (let x = 122; x < 150; ++x) points.push([x, y]);
    return points;
  };
  const yellow = (points) => decodeJpeg(bytes, points).at.filter(([r, g, b]) => r > 150 && g > 150 && b < 100).length;
  assert.ok(yellow(band(104, 119)) > 5, 'the label above the frame');
  assert.equal(yellow(band(122, 148)), 0, 'no label inside the frame');

  const small = await client.callTool({ name: 'screenshot', arguments: { window: 'Notes', max_side: 300, quality: 50 } });
  assert.equal(small.content[1].text,
    'screenshot of 100,100..700,500; screen_x = 100 + img_x / 0.5000; screen_y = 100 + img_y / 0.5000');
  assert.deepEqual(decodeJpeg(Buffer.from(small.content[0].data, 'base64'), []).size, [300, 200]);
  assert.deepEqual(await text('screenshot', { max_side: 0 }),
    { isError: true, text: 'Error executing tool screenshot: ValueError: max_side must be at least 1' });
});
