// Words and check boxes on the pixel road over MCP, read by the stand-in's Tesseract: the little
// boxes that letters such as "o", "a", "в" and "и" make are part of their words (no button, no check
// box, the sentence whole), at 100 % and at 200 %, while the ticked check boxes of the options
// window are check boxes with their state.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { sceneOpener } from './support.mjs';

const open = sceneOpener('e2e-pixel-words');

// One window drawn at `zoom` times its size on a screen of 96 x zoom DPI.
function windowScene({ languages, paint, zoom, height = 560 }) {
  return {
    screen: { width: 1920, height: 1200, dpi: 96 * zoom },
    foreground: 'page',
    ocr_languages: languages,
    windows: [{
      id: 'page', class: 'PagePane', title: 'Page', pid: 6200, exe: 'C:\\Apps\\Page\\page.exe',
      rect: [100, 60, 100 + 860 * zoom, 60 + height * zoom], fill: '#FFFFFF',
      paint: paint.map((p) => ({ ...p, rect: p.rect.map((v) => v * zoom), ...(p.size ? { size: p.size * zoom } : {}) })),
    }],
  };
}

const english = [
  'Add to cart or buy it now',
  'Go to the top of a page and sort it',
  'A note about data you opened today',
  'Turn on sound to hear a voice or two',
  'You can also add a photo of a dog',
  'Do not go out alone at night, Bob',
];
const russian = [
  'Включить звука и видео в окне',
  'Добавить в корзину или купить',
  'Сохранить отчёт в папке и закрыть',
  'Ваш заказ оформлен и оплачен',
  'Выберите язык и время в меню',
  'Откройте окно и введите имя',
];
const sizes = [13, 14, 15, 16, 17, 18];

function prose(lines) {
  return lines.map((text, i) => ({ rect: [30, 30 + i * 40, 840, 66 + i * 40], text, size: sizes[i], color: '#202020' }));
}

// The map's lines of the window's elements.
const elements = (map) => map.split('\n').filter((l) => /^ 1\.v\d+ /.test(l));

test('sentences of small letters make no controls and stay whole', async () => {
  for (const zoom of [1, 2]) {
    for (const [languages, lines] of [[['en-US'], english], [['ru', 'en-US'], russian]]) {
      const call = await open(windowScene({ languages, paint: prose(lines), zoom, height: 300 }));
      const map = await call('screen');
      const found = elements(map);
      const what = `${languages} at ${zoom * 100} %:\n${map}`;
      assert.deepEqual(found.filter((l) => !/^ 1\.v\d+ text "/.test(l)), [], what);
      assert.deepEqual(found.length, lines.length, what);
    }
  }
});

test('the ticked check boxes of the options window are check boxes', async () => {
  const here = path.dirname(new URL(import.meta.url).pathname);
  const scene = JSON.parse(fs.readFileSync(path.join(here, 'data', 'check_boxes_scene.json'), 'utf8'));
  const map = await (await open(scene))('screen');
  for (const line of ['checkbox "Remember me" @237,267 checked', 'checkbox "Show hints" @237,335 checked'])
    assert.ok(map.split('\n').some((l) => l.endsWith(line)), `${line}:\n${map}`);
});
