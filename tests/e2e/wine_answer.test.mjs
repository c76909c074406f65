// talvoro.exe under Wine on an X server of the test's own: show_answer puts the answer panel on
// screen as a layered window at the right edge, with its title, text, footer and a picture from a
// file; a link cannot be fetched there (Wine has no curl.exe). The screenshot of the whole screen
// with the panel is read for the text's ink and kept in the build folder (wine_answer.png) for a
// person to look at. The program runs through scripts/wine-run, in the prefix the other Wine runs
// share, with the fixture faces in its Fonts folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { tempRoot, startXvfb, stopGroup, connectClient, startWineServer, winePath, hasPrograms, programWindows, fontsInWinePrefix } from './support.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const exe = path.join(repo, 'build-win/app/talvoro.exe');
const shot = path.join(repo, 'build-win/wine_answer.png');

const skip = !hasPrograms(['wine', 'Xvfb', 'import', 'xwininfo']) ? 'wine, Xvfb, ImageMagick or xwininfo is missing: the Wine answer panel run is skipped'
  : !fs.existsSync(exe) ? `no Windows build at ${exe}: the Wine answer panel run is skipped` : false;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const panels = (display) => programWindows(display, ['Talvoro: AI answer']);

// What the screenshot shows of the panel at `p` (its window's place), at scale 1: the inked
// pixels of the title, the text and the footer, each in its own band, and the title's first four
// characters as four cells one em (13 px) wide, compared with each other.
function panelInk(file, p) {
  const script = `
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGB')
x, y, w, h = map(int, sys.argv[2:6])
def count(x0, y0, x1, y1, test):
    return sum(1 for yy in range(y0, y1) for xx in range(x0, x1) if test(im.getpixel((xx, yy))))
bright = lambda c: min(c) > 150
muted = lambda c: max(c) > 90 and c[2] > c[0]
title = count(x + 48, y + 8, x + w - 52, y + 44, bright)
body = count(x + 16, y + 52, x + w - 16, y + h - 34, bright)
footer = count(x + 16, y + h - 30, x + w - 16, y + h - 4, muted)
cells = [bytes(v for yy in range(y + 8, y + 44) for xx in range(x + 48 + 13 * k, x + 61 + 13 * k)
               for v in im.getpixel((xx, yy))) for k in range(4)]
print(title, body, footer, int(cells[0] == cells[2]), int(cells[1] == cells[3]), int(cells[0] == cells[1]))
`;
  const out = execFileSync('/usr/bin/python3', ['-c', script, file, String(p.x), String(p.y), String(p.width), String(p.height)]);
  const [title, body, footer, same02, same13, same01] = out.toString().trim().split(' ').map(Number);
  return { title, body, footer, same02, same13, same01 };
}

// An RGBA PNG of bands of colour, written with the platform's deflate.
function png(width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < height; ++y) {
    const row = Buffer.alloc(1 + width * 4);
    for (let x = 0; x < width; ++x) row.set([(x * 255) / width, 120, 255 - (y * 255) / height, 255], 1 + x * 4);
    rows.push(row);
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]);
}

test('talvoro.exe shows the answer panel with a picture, and a link fails without curl.exe', { skip, timeout: 180000 }, async () => {
  const root = tempRoot('talvoro-wine-answer-');
  const picture = path.join(root, 'bands.png');
  fs.writeFileSync(picture, png(300, 160));
  const x = await startXvfb();
  const { display } = x;
  let server;
  let client;
  try {
    fontsInWinePrefix();
    server = await startWineServer(exe, root, { ...process.env, DISPLAY: display, TALVORO_LANG: 'en' });
    client = await connectClient(server.url, server.key, 'e2e-wine-answer');
    assert.deepEqual(panels(display), [], 'no panel before the first show_answer');
    const text = '# From Wine\nThe panel is drawn by **talvoro.exe** and shown as a layered window.\n\n- one\n- two\n- 😀🚀 漢字 かな 한국어 ✓ ★';
    const link = 'http://93.184.216.34/picture.png';
    // A share is refused before anything reaches it; the long form of a drive path is read.
    const share = '\\\\fileserver\\pics\\p.png';
    const images = [winePath(picture), link, share, '\\\\?\\' + winePath(picture)];
    // Four fallback characters first: two glyphs, each drawn twice.
    const title = '漢字漢字 from Wine 😀: a title at the limit of sixty chars!';
    const shown = await client.callTool({ name: 'show_answer', arguments: { text, images, title } });
    const answer = shown.content[0].text;
    assert.match(answer, new RegExp(`^answer shown at the right edge of the screen \\(${[...text].length} chars, 2 pictures\\); the user scrolls it holding right Alt\\n`));
    assert.match(answer, /\nnot shown: http:\/\/93\.184\.216\.34\/picture\.png: RuntimeError: download failed: .+; \\\\fileserver\\pics\\p\.png: PermissionError: pictures come from local drives or http\(s\) links$/);
    let found = [];
    for (let i = 0; i < 50 && found.length === 0; ++i) {
      await sleep(100);
      found = panels(display);
    }
    assert.equal(found.length, 1);
    // 0.32 of the 1280-pixel screen, 16 pixels from the work area's right edge.
    assert.equal(found[0].width, 409);
    assert.ok(found[0].x + found[0].width <= 1280 - 16, JSON.stringify(found[0]));
    await sleep(2500);  // the border's pulse is over
    execFileSync('import', ['-window', 'root', shot], { env: { ...process.env, DISPLAY: display } });
    const ink = panelInk(shot, found[0]);
    assert.ok(ink.title > 40, `the title is drawn: ${JSON.stringify(ink)}`);
    assert.ok(ink.body > 200, `the text is drawn: ${JSON.stringify(ink)}`);
    assert.ok(ink.footer > 40, `the footer hint is drawn: ${JSON.stringify(ink)}`);
    // The same character looks the same, and the two differ: glyphs from the fallback face, not
    // two missing-glyph boxes.
    assert.deepEqual([ink.same02, ink.same13, ink.same01], [1, 1, 0], JSON.stringify(ink));
    const removed = await client.callTool({ name: 'show_answer', arguments: { text: '' } });
    assert.equal(removed.content[0].text, 'answer panel removed');
    let left = found;
    for (let i = 0; i < 30 && left.length > 0; ++i) {
      await sleep(100);
      left = panels(display);
    }
    assert.deepEqual(left, []);
  } finally {
    await client?.close().catch(() => {});
    if (server) await stopGroup(server.child);
    x.stop();
  }
});
