// A plug-in that fails while the page is open: the page says what failed and
// where, and its Restart button brings the panel back, afresh.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startServer, api, vesk } from './serve_process.mjs';
import { openBrowser, shot } from './browser.mjs';

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser?.close(); });

// Test modules built beside Quenlor that fail on a callback kind; they show
// Quenlor's panel file and, on a press, only read the pressed control.
const failing = (behaviour) => ({
  module: path.join(path.dirname(vesk.module),
    'test_module_' + behaviour + path.extname(vesk.module)),
  panels: vesk.panels,
});

const button = (page, id) => page.locator(`button.control[data-id="${id}"]`);
const traceLines = (page) => page.locator('#trace span').allTextContents();

const failures = [
  { behaviour: 'throws_on_kind7', kind: 7, title: 'The plug-in raised an exception',
    cause: 'raised an exception: kind 7 is not for me' },
  { behaviour: 'crashes_on_kind6', kind: 6, title: 'The plug-in crashed',
    cause: /^crashed with signal 11/ },
];

for (const f of failures) {
  test(`${f.behaviour}: the page shows the call and cause, and Restart brings the panel back`,
    async () => {
      const server = await startServer([], failing(f.behaviour));
      let code;
      try {
        const page = await browser.context.newPage();
        const problems = [];
        page.on('pageerror', (e) => problems.push(String(e)));
        await page.goto(server.url);
        await page.locator('#link.live').waitFor();
        assert.equal(await page.locator('#fault').isHidden(), true);
        assert.equal(await button(page, 'CCU_4').isEnabled(), true);

        const failed = await api(server, '/api/notify', { kind: f.kind });
        assert.equal(failed.status, 503);
        await page.locator('#fault').waitFor();
        assert.equal(await page.locator('#fault-title').textContent(), f.title);
        assert.equal(await page.locator('#fault-call').textContent(),
          `callback kind ${f.kind} with null`);
        if (f.cause instanceof RegExp)
          assert.match(await page.locator('#fault-cause').textContent(), f.cause);
        else
          assert.equal(await page.locator('#fault-cause').textContent(), f.cause);
        // Nothing on the panel can be pressed while the plug-in is down.
        await page.locator('button[data-id="CCU_4"]:disabled').waitFor();
        assert.match(await page.locator('#restart').getAttribute('class'), /urgent/);
        await shot(page, `21-${f.behaviour}-failed`);

        await page.locator('#restart').click();
        await page.locator('#fault').waitFor({ state: 'hidden' });
        await page.locator('button[data-id="CCU_4"]:enabled').click();
        await page.locator('#trace span', { hasText: '> press CCU_4 on 1' }).waitFor();
        const lines = await traceLines(page);
        const restarted = lines.findIndex((l) => l.startsWith('restart: the plug-in is down'));
        assert.ok(restarted >= 0, lines.join(''));
        assert.ok(lines.findIndex((l) => l.startsWith('> press CCU_4 on 1')) > restarted);
        assert.equal(await page.locator('#error').isHidden(), true);
        await shot(page, `22-${f.behaviour}-restarted`);
        assert.deepEqual(problems, []);
        await page.close();
      } finally {
        code = await server.stop();
      }
      assert.equal(code, 3, 'the plug-in failed while served:\n' + server.output());
    });
}
