// Icons on the pixel road over MCP, read by the stand-in's Tesseract: framed icons on a dark window
// beside a line of text, with frames of 2 and 3 pixels, and a photo-like ground that holds no
// icons.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { tempRoot, pngChunk, sceneOpener } from './support.mjs';

const open = sceneOpener('e2e-pixel-icons');

// One window drawn at `zoom` times its size on a screen of 96 x zoom DPI.
function windowScene({ fill, paint, zoom, size = [640, 360] }) {
  return {
    screen: { width: 1920, height: 1200, dpi: 96 * zoom },
    foreground: 'game',
    windows: [{
      id: 'game', class: 'GameFrame', title: 'Quest', pid: 6300, exe: 'C:\\Games\\quest.exe',
      rect: [100, 60, 100 + size[0] * zoom, 60 + size[1] * zoom], fill,
      paint: paint.map((p) => ({
        ...p, rect: p.rect.map((v) => v * zoom), ...(p.size ? { size: p.size * zoom } : {}),
      })),
    }],
  };
}

const elements = (map) => map.split('\n').filter((l) => /^ 1\.v\d+ /.test(l)).map((l) => l.replace(/^ 1\.v\d+ /, ''));
const icons = (map) => elements(map).filter((l) => /^icon @/.test(l));

// Four framed slots of 28 pixels on a dark window, each with its own picture, below a line of text.
function slots(frame) {
  const paint = [{ rect: [30, 24, 400, 48], text: 'Gold: 120', size: 16, color: '#E0E0E0' }];
  ['#C04020', '#2060C0', '#20A040', '#D0A020'].forEach((color, i) => {
    const x = 30 + i * 40, y = 70;
    paint.push({ rect: [x, y, x + 28, y + 28], color: '#9098A8' },
      { rect: [x + frame, y + frame, x + 28 - frame, y + 28 - frame], color: '#2A2E36' });
    if (i % 2 === 0) paint.push({ rect: [x + 9, y + 8, x + 19, y + 20], color });
    else paint.push({ rect: [x + 8, y + 12, x + 20, y + 16], color }, { rect: [x + 12, y + 8, x + 16, y + 20], color });
  });
  return paint;
}

test('framed icons on a dark window are icons beside a line of text, with frames of 2 and 3 pixels', async () => {
  for (const zoom of [1]) {
    for (const frame of [2, 3]) {
      const map = await (await open(windowScene({ fill: '#181A1F', paint: slots(frame), zoom })))('screen');
      const what = `${frame} px frames at ${zoom * 100} %:\n${map}`;
      const others = elements(map).filter((l) => !/^icon @/.test(l));
      assert.equal(others.length, 1, what);
      assert.match(others[0], /^text "Gold: 120" @/, what);
      assert.equal(icons(map).length, 4, what);
    }
  }
});

// A photo-like picture: soft blobs of colour under fine noise, as a game's background art.
function photoPng(width, height) {
  let seed = 12345;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const blobs = Array.from({ length: 24 }, () => ({
    x: random() * width, y: random() * height, r: 20 + random() * 60,
    c: [random() * 255, random() * 255, random() * 255],
  }));
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; ++y) {
    rows[y * (width * 3 + 1)] = 0;
    for (let x = 0; x < width; ++x) {
      const rgb = [90, 110, 80];
      for (const b of blobs) {
        const w = Math.exp(-((x - b.x) ** 2 + (y - b.y) ** 2) / (2 * b.r * b.r));
        for (let k = 0; k < 3; ++k) rgb[k] += (b.c[k] - rgb[k]) * w * 0.8;
      }
      const noise = (random() - 0.5) * 70;
      for (let k = 0; k < 3; ++k) rows[y * (width * 3 + 1) + 1 + x * 3 + k] = Math.max(0, Math.min(255, rgb[k] + noise));
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), pngChunk('IHDR', header),
    pngChunk('IDAT', zlib.deflateSync(rows)), pngChunk('IEND', Buffer.alloc(0))]);
}

test('a photo-like ground makes no icons, and the map asks for no names', async () => {
  for (const zoom of [1, 2]) {
    const root = tempRoot();
    fs.writeFileSync(path.join(root, 'art.png'), photoPng(600 * zoom, 300 * zoom));
    const scene = windowScene({ fill: '#000000', paint: [], zoom });
    scene.windows[0].paint = [{ rect: [20 * zoom, 20 * zoom, 620 * zoom, 320 * zoom], image: path.join(root, 'art.png') }];
    const map = await (await open(scene, root))('screen');
    assert.deepEqual(icons(map), [], map);
    assert.doesNotMatch(map.split('\n')[0], /icons have no names/, map);
  }
});
