// How the page draws a panel file without layout: the tally panel's, built
// beside Quenlor and kept beside its panel directory.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startServer, vesk } from './serve_process.mjs';
import { openBrowser, shot } from './browser.mjs';

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser?.close(); });

const tally = () => ({
  module: path.join(path.dirname(vesk.module), 'Tally' + path.extname(vesk.module)),
  panels: path.join(path.dirname(vesk.panels), 'Tally'),
});

test('a panel without layout is drawn in file order, values as readings, with no console error',
  async () => {
    const server = await startServer([], tally());
    try {
      const page = await browser.context.newPage();
      const problems = [];
      page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
      page.on('pageerror', (e) => problems.push(String(e)));
      await page.goto(server.url);
      await page.locator('#link.live').waitFor();
      await page.locator('.value[data-id="alm_link"]').waitFor();
      await shot(page, '11-tally-file-order');

      const order = await page.locator('.panel [data-id]').evaluateAll(
        (all) => all.map((e) => e.dataset.id));
      assert.deepEqual(order, ['Src_1', 'Src_2', 'Src_3', 'Src_4', 'Lamp_1', 'Lamp_2', 'Lamp_3',
        'Lamp_4', 'Clear', 'ActionAll', 'AckAll', 'alm_power', 'alm_fan', 'alm_link']);
      // A value is a reading under its label: the label has no button's border.
      const label = page.locator('.cell:has(> .value[data-id="Lamp_1"]) > :first-child');
      assert.equal(await label.textContent(), 'Camera 1 lamp');
      assert.equal(await label.evaluate((e) => getComputedStyle(e).borderTopWidth), '0px');
      assert.notEqual(await page.locator('button[data-id="Src_1"]').evaluate(
        (e) => getComputedStyle(e).borderTopWidth), '0px');
      assert.equal(await page.locator('link[href*="style.css"]').count(), 0,
        'the state says the panel has no style sheet');
      assert.deepEqual(problems, []);
      await page.close();
    } finally {
      await server.stop();
    }
  });
