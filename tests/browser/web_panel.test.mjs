// The web panel in a real browser: what the operator sees and can do.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer, api, vesk } from './serve_process.mjs';
import { openBrowser, shot } from './browser.mjs';

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser?.close(); });

const button = (page, id) => page.locator(`button.control[data-id="${id}"]`);
const value = (page, id) => page.locator(`.value[data-id="${id}"]`);

async function openPanel(server) {
  const page = await browser.context.newPage();
  await page.goto(server.url);
  await page.locator('#link.live').waitFor();
  return page;
}

test('CCU 4, Allocate C, Confirm: CCU 4 is shown as C', async () => {
  const server = await startServer();
  try {
    const page = await openPanel(server);
    // The token left the address bar, and no cookie holds it.
    assert.equal(new URL(page.url()).hash, '');
    assert.deepEqual(await browser.context.cookies(), []);
    await shot(page, '01-opened');

    await button(page, 'CCU_4').click();
    for (const id of ['Allocate_A', 'Allocate_C', 'Cancel'])
      await assert.doesNotReject(button(page, id).and(page.locator(':enabled')).waitFor());
    for (let n = 1; n <= 10; n++) {
      if (n === 4) continue;
      assert.equal(await button(page, `CCU_${n}`).isDisabled(), true, `CCU_${n} disabled`);
    }
    assert.equal(await button(page, 'Deallocate').isDisabled(), true);
    assert.equal(await button(page, 'CCU_4').getAttribute('data-style'), 'TQSourceSelected');
    await shot(page, '02-ccu4-taken');

    await button(page, 'Allocate_C').click();
    const confirm = button(page, 'Confirm');
    await page.locator('button[data-id="Confirm"][data-style="TQ_TakeHigh"]:enabled').waitFor();
    const high = await confirm.evaluate((b) => getComputedStyle(b).backgroundColor);
    await shot(page, '03-confirm-high');
    await page.locator('button[data-id="Confirm"][data-style="TQ_TakeLow"]').waitFor();
    const low = await confirm.evaluate((b) => getComputedStyle(b).backgroundColor);
    await shot(page, '04-confirm-low');
    assert.notEqual(high, low, 'the two styles look different');
    // The countdown of timer 1 is on the page while the prompt flashes.
    await page.locator('#timers li[data-timer="1"]').waitFor();

    await confirm.click();
    await page.locator('.value[data-id="4"][data-value="3"]').waitFor();
    assert.equal(await value(page, '4').textContent(), 'C');
    assert.equal(await value(page, '5').textContent(), 'free');
    await page.locator('button[data-id="Confirm"]:disabled').waitFor();
    await shot(page, '05-ccu4-is-c');
    await page.close();
  } finally {
    assert.equal(await server.stop(), 0, server.output());
  }
});

test('with --speed the prompt lapses in under 2 s', async () => {
  const server = await startServer(['--speed', '20']);
  try {
    const page = await openPanel(server);
    await button(page, 'CCU_4').click();
    await button(page, 'Allocate_C').click();
    const armed = Date.now();
    await page.locator('button[data-id="Confirm"][data-style="TQ_TakeHigh"]:enabled').waitFor();
    await page
      .locator('button[data-id="Confirm"][data-style="TQSourceDeselected"]:disabled')
      .waitFor({ timeout: 2000 });
    const took = Date.now() - armed;
    assert.ok(took < 2000, `lapsed after ${took} ms`);
    // The CCU stays taken: the operator may choose again.
    assert.equal(await button(page, 'CCU_4').getAttribute('data-style'), 'TQSourceSelected');
    assert.equal(await button(page, 'Allocate_C').isEnabled(), true);
    await shot(page, '06-lapsed');
    await page.close();
  } finally {
    await server.stop();
  }
});

test('two pages agree, and a page opened late gets the whole state', async () => {
  const server = await startServer();
  try {
    const first = await openPanel(server);
    const second = await openPanel(server);
    await button(first, 'CCU_7').click();
    await second.locator('button[data-id="CCU_7"][data-style="TQSourceSelected"]').waitFor();
    await second.locator('button[data-id="Allocate_A"]:enabled').waitFor();
    await button(second, 'Allocate_A').click();
    await first.locator('button[data-id="Confirm"]:enabled').waitFor();
    await button(first, 'Confirm').click();
    await second.locator('.value[data-id="7"][data-value="1"]').waitFor();
    assert.equal(await value(second, '7').textContent(), 'A');

    const late = await openPanel(server);
    await late.locator('.value[data-id="7"][data-value="1"]').waitFor();
    for (const page of [first, second, late])
      assert.equal(await page.locator('button.control:enabled').count(), 10);
    await shot(second, '07-second-page');
    await shot(late, '08-late-page');
    for (const page of [first, second, late]) await page.close();
  } finally {
    await server.stop();
  }
});

test('a disabled button cannot be clicked', async () => {
  const server = await startServer();
  try {
    const page = await openPanel(server);
    // Counted at the page: the server refuses an unforced press of a
    // disabled button anyway, so its trace alone would not show one sent.
    const sent = [];
    page.on('request', (r) => { if (r.url().endsWith('/api/press')) sent.push(r.postDataJSON()); });
    const confirm = button(page, 'Confirm');
    assert.equal(await confirm.isDisabled(), true);
    await assert.rejects(confirm.click({ timeout: 500 }));
    // Even a click dispatched past Playwright's checks sends nothing.
    await confirm.click({ force: true });
    await confirm.dispatchEvent('click');
    await button(page, 'CCU_2').click();
    await page.locator('button[data-id="CCU_2"][data-style="TQSourceSelected"]').waitFor();
    assert.deepEqual(sent, [{ panel: '1', control: 'CCU_2' }]);
    const trace = await api(server, '/api/trace');
    const presses = trace.body.lines.filter((l) => l.startsWith('> press'));
    assert.deepEqual(presses, ['> press CCU_2 on 1']);
    await shot(page, '09-disabled-refused');
    await page.close();
  } finally {
    await server.stop();
  }
});

test('a session recorded on the page replays under run --strict', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-record-'));
  const server = await startServer(['--record-dir', folder]);
  const file = path.join(folder, 'web.session');
  try {
    const page = await openPanel(server);
    await button(page, 'CCU_2').click();
    await page.locator('button[data-id="Allocate_A"]:enabled').waitFor();
    await page.locator('#record-file').fill('web.session');
    await page.locator('#record-start').click();
    await page.locator('#record-stop:enabled').waitFor();
    await button(page, 'Allocate_A').click();
    await page.locator('button[data-id="Confirm"]:enabled').waitFor();
    await button(page, 'Confirm').click();
    await page.locator('.value[data-id="2"][data-value="1"]').waitFor();
    await page.locator('#record-stop').click();
    await page.locator('#record-status', { hasText: 'recorded' }).waitFor();
    await shot(page, '10-recorded');
    await page.close();

    const text = fs.readFileSync(file, 'utf8');
    assert.match(text, /press CCU_2 on 1\n# The recording\n(advance \d+ms\n)?press Allocate_A on 1/);
    assert.match(text, /expect 2 on 1 enabled value=1/);
    // Exit status 0 is the replay passing, every expect included.
    const out = execFileSync(vesk.host, ['run', '--strict', '-p', vesk.panels, vesk.module, file],
      { encoding: 'utf8' });
    assert.match(out, /checks passed \d+, failed 0/);
  } finally {
    await server.stop();
    fs.rmSync(path.dirname(file), { recursive: true, force: true });
  }
});

test('a reload keeps working without the token in the address', async () => {
  const server = await startServer();
  try {
    const page = await openPanel(server);
    let cookies = 0;
    page.on('response', async (r) => { if (await r.headerValue('set-cookie')) cookies++; });
    await page.reload();
    await page.locator('#link.live').waitFor();
    await button(page, 'CCU_3').click();
    await page.locator('button[data-id="CCU_3"][data-style="TQSourceSelected"]').waitFor();
    assert.equal(cookies, 0, 'no response sets a cookie');
    await page.close();
  } finally {
    assert.equal(await server.stop(), 0, server.output());
  }
});

test('two servers in one browser keep their own tokens', async () => {
  const one = await startServer();
  const two = await startServer();
  try {
    const first = await openPanel(one);
    const second = await openPanel(two);
    // Each press reaches its own server only, and the first page still works
    // after the second was opened (a cookie shared by port would not).
    await button(first, 'CCU_1').click();
    await first.locator('button[data-id="CCU_1"][data-style="TQSourceSelected"]').waitFor();
    await button(second, 'CCU_9').click();
    await second.locator('button[data-id="CCU_9"][data-style="TQSourceSelected"]').waitFor();
    await button(first, 'Cancel').click();
    await first.locator('button[data-id="CCU_1"]:not([data-style="TQSourceSelected"])').waitFor();
    const pressed = async (server) => (await api(server, '/api/trace')).body.lines
      .filter((l) => l.startsWith('> press'));
    assert.deepEqual(await pressed(one), ['> press CCU_1 on 1', '> press Cancel on 1']);
    assert.deepEqual(await pressed(two), ['> press CCU_9 on 1']);
    for (const page of [first, second]) await page.close();
  } finally {
    assert.equal(await one.stop(), 0, one.output());
    assert.equal(await two.stop(), 0, two.output());
  }
});
