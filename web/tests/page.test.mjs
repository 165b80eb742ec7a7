// The web page in headless Chromium, served from 127.0.0.1: each project's
// zip holds exactly the files `tarnwick` writes (and, with the check box, those
// of `tarnwick --png`), byte for byte; the status lines are the window's; a
// damaged and an unsupported file show the window's messages; the rows show a
// picture of every image; and no request leaves the page once it has loaded.
// The real projects come from ../shared when it is there (skipped, saying
// so, when it is not). Run with: node --test web/tests/ (scripts/test-web.sh).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { unzipSync } from "fflate";
import { repository, site, tool, startServer, startBrowser, openPage, extract, downloadAll, showPictures, toolFiles }
  from "./harness.mjs";

const shared = path.join(repository, "../shared");
const sharedAbsent = existsSync(shared) ? false
  : `../shared is absent: the real projects (530, 600, 701, 800, 810) are not compared`;

// One real project of each format version.
const corpus = [
  ["530", "corpus/530/timeblade0__medieval_economy_gm__@bf79f51a__medieval economy.gmd"],
  ["600", "corpus/600/christattum__game-makers-apprentice__Games__Chapter02__evil3.gm6"],
  ["701", "corpus/701/Widdershin__old-game-maker-games__@80fbbbf2__joytest__joytest.gmk"],
  ["800", "corpus-gm8/800/Widdershin__old-game-maker-games__UpRunner__UpRunner.gmk"],
  ["810", "corpus-gm8/810/christattum__game-makers-apprentice__Games__Chapter05__galactic_squares.gm81"],
];
// Compiled games, read as data: an 8.0 game and a 6.x game.
const games = [
  ["8.0", "corpus-exe/800/Redlinefox__GameMaker__Pong.exe"],
  ["6.x", "corpus-exe/600/christattum__game-makers-apprentice__Finished__Tic_Tac_Toe.exe"],
];
const foreignProgram = "corpus-exe/foreign/Bitl__Game-Maker-Projects__biorena_dev__biorena_alpha__biorena.exe";

let server, chrome, scratch;

before(async () => {
  for (const [what, where] of [["the page", path.join(site, "tarnwick-core.wasm")], ["tarnwick", tool]]) {
    if (!existsSync(where)) throw new Error(`${what} is not built (${where}): run scripts/test-web.sh`);
  }
  scratch = mkdtempSync(path.join(tmpdir(), "tarnwick-web-test-"));
  server = await startServer();
  chrome = await startBrowser();
});

after(async () => {
  await chrome?.close();
  await server?.close();
  if (scratch) rmSync(scratch, {recursive: true, force: true});
});

function assertSameFiles(got, want, what) {
  assert.deepEqual(Object.keys(got).sort(), Object.keys(want).sort(), `${what}: the same file names`);
  for (const name of Object.keys(want)) {
    assert.ok(Buffer.from(got[name]).equals(Buffer.from(want[name])), `${what}: ${name} byte for byte`);
  }
}

// The names of the files in the page's rows (each row's download button
// names its files), sorted.
async function filesInRows(page) {
  const titles = await page.$$eval("#log tr.resource .row-download button", (all) => all.map((button) => button.title));
  return titles.flatMap((title) => title.split(", ")).sort();
}

// Opens project in a fresh page, checks its status lines against the count
// tarnwick writes, its zips against tarnwick's files, its rows' pictures, and
// that it asked for nothing after loading.
async function checkProject(project) {
  // 5.3a, 6.x and 7.0 images are BMP files; the check box gives them as PNG.
  // A compiled game ("MZ") stores its images as pixels, written as PNG already.
  const start = readFileSync(project);
  const pngSet = start.subarray(0, 2).toString("latin1") !== "MZ" && start.readInt32LE(4) < 800;
  const {page, state} = await openPage(chrome, server);
  try {
    const plain = toolFiles(project);
    assert.equal(plain.exitCode, 0, `tarnwick extracts ${project}: ${plain.stderr}`);
    const {status} = await extract(page, project);
    const count = Object.keys(plain.files).length;
    assert.equal(status, `Task finished successfully.\nExtracted ${count} files.`);
    assert.deepEqual(await filesInRows(page), Object.keys(plain.files).sort(), "every file in a row");

    const all = await downloadAll(chrome, page);
    assertSameFiles(all.files, plain.files, "Download all");
    if (pngSet) {
      const png = toolFiles(project, true);
      const pngZip = await downloadAll(chrome, page, true);
      assertSameFiles(pngZip.files, png.files, "Download all with --png");
    }

    // Every image has its picture, drawn, and every row of a file can be downloaded.
    const pictures = await showPictures(page);
    const view = await page.evaluate(() => {
      return {
        sections: document.querySelectorAll("#log tr.section").length,
        rows: document.querySelectorAll("#log tr.resource").length,
        rowsWithoutDownload: [...document.querySelectorAll("#log tr.resource")]
          .filter((row) => row.querySelector(".files").children.length > 0 && !row.querySelector(".row-download button"))
          .length,
      };
    });
    const imageFiles = Object.keys(plain.files).filter((name) => /\.(png|bmp)$/i.test(name)).length;
    assert.equal(pictures.images, imageFiles + Object.keys(plain.files).filter((name) => /\.ico$/i.test(name)).length,
                 "a picture for every image file");
    assert.equal(pictures.drawn, pictures.images, "every picture is drawn");
    assert.ok(pictures.largestSide <= 64, `pictures are thumbnails (${pictures.largestSide} pixels at most)`);
    assert.ok(view.sections > 0 && view.rows > 0, "header and resource rows");
    assert.equal(view.rowsWithoutDownload, 0);

    assert.deepEqual(state.late, [], "no request from the page after it had loaded");
    assert.equal(server.requests.length, state.serverRequestsAtReady, "no request reached the server after loading");
  } finally {
    await page.close();
  }
}

test("the sample project: the window's status lines and tarnwick's files", async () => {
  await checkProject(path.join(repository, "examples/sample.gmk"));
});

for (const [version, file] of corpus) {
  test(`a real ${version} project: tarnwick's files${Number(version) < 800 ? " and its --png files" : ""}`,
       {skip: sharedAbsent}, async () => {
    await checkProject(path.join(shared, file));
  });
}

for (const [version, file] of games) {
  test(`a real ${version} game: tarnwick's files`, {skip: sharedAbsent}, async () => {
    await checkProject(path.join(shared, file));
  });
}

test("a program that is no game: the window's message, and why", {skip: sharedAbsent}, async () => {
  const {page} = await openPage(chrome, server);
  try {
    const {status} = await extract(page, path.join(shared, foreignProgram));
    assert.equal(status, "Incompatible game project version.");
    const why = await page.$eval("#damage", (element) => element.textContent);
    assert.match(why, /not a Game Maker/);
  } finally {
    await page.close();
  }
});

// The picture of a BMP image is the PNG `tarnwick --png` writes for it (the
// sample's images are no larger than a thumbnail, so the page shows that PNG
// as it is, and its pixels are the same): the key colour of a transparent
// sprite see-through, an opaque image opaque.
test("the pictures of a 7.0 project show the transparency tarnwick --png gives", async () => {
  const project = path.join(repository, "examples/sample.gmk");
  const png = toolFiles(project, true).files;
  const bmpImages = Object.keys(toolFiles(project).files).filter((name) => name.endsWith(".bmp"));
  const wanted = Object.fromEntries(bmpImages.map((name) => [name, [...png[name.replace(/\.bmp$/, ".png")]]]));
  const {page} = await openPage(chrome, server);
  try {
    await extract(page, project);
    await showPictures(page);
    const shown = await page.evaluate(async (wanted) => {
      const pixelsOf = (source, width, height) => {
        const context = new OffscreenCanvas(width, height).getContext("2d");
        context.drawImage(source, 0, 0);
        return context.getImageData(0, 0, width, height).data;
      };
      const result = {};
      for (const image of document.querySelectorAll("#log img")) {
        if (!image.title.endsWith(".bmp")) continue;
        const pixels = pixelsOf(image, image.naturalWidth, image.naturalHeight);
        const want = await createImageBitmap(new Blob([new Uint8Array(wanted[image.title])]));
        const wantPixels = pixelsOf(want, want.width, want.height);
        let seeThrough = 0;
        for (let at = 3; at < pixels.length; at += 4) if (pixels[at] === 0) seeThrough += 1;
        result[image.title] = {seeThrough, same: image.naturalWidth === want.width &&
          image.naturalHeight === want.height && pixels.every((value, at) => value === wantPixels[at])};
      }
      return result;
    }, wanted);
    assert.deepEqual(Object.keys(shown).sort(), bmpImages.sort(), "a picture for every BMP image");
    for (const [name, picture] of Object.entries(shown)) assert.ok(picture.same, `${name}: tarnwick --png's pixels`);
    assert.ok(shown["sprite_coin(0)[0].bmp"].seeThrough > 0, "the transparent sprite has see-through pixels");
    assert.equal(shown["various_loading_image.bmp"].seeThrough, 0, "the loading image is opaque");
  } finally {
    await page.close();
  }
});

test("a project dropped on the page; one row downloaded alone", async () => {
  const project = path.join(repository, "examples/sample.gmk");
  const want = toolFiles(project).files;
  const {page, state} = await openPage(chrome, server);
  try {
    // What a file manager's drop gives the page: a DataTransfer holding the file.
    await page.evaluate((bytes) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], "sample.gmk"));
      document.getElementById("open").dispatchEvent(new DragEvent("drop", {dataTransfer: transfer, bubbles: true,
                                                                          cancelable: true}));
    }, [...readFileSync(project)]);
    await page.waitForSelector("html[data-state=done]", {timeout: 60000});
    assert.equal(await page.$eval("#status", (element) => element.innerText),
                 `Task finished successfully.\nExtracted ${Object.keys(want).length} files.`);

    // A row of one file gives that file; a row of several, a zip of them.
    const rows = await page.$$eval("#log tr.resource .row-download button", (all) => all.map((button) => button.title));
    const single = rows.findIndex((title) => !title.includes(", "));
    const several = rows.findIndex((title) => title.includes(", "));
    assert.ok(single >= 0 && several >= 0, "rows of one and of several files");
    const buttons = await page.$$("#log tr.resource .row-download button");
    const one = await chrome.nextDownload(() => buttons[single].click());
    assert.equal(one.name, rows[single]);
    assert.ok(one.bytes.equals(Buffer.from(want[rows[single]])), `${one.name} byte for byte`);
    const zipped = await chrome.nextDownload(() => buttons[several].click());
    const files = unzipSync(new Uint8Array(zipped.bytes));
    assert.deepEqual(Object.keys(files).sort(), rows[several].split(", ").sort());
    for (const name of Object.keys(files)) {
      assert.ok(Buffer.from(files[name]).equals(Buffer.from(want[name])), `${name} byte for byte`);
    }

    // A sound gets its player (which reads the file) only when it is to be played.
    assert.equal(await page.$$eval("#log audio", (all) => all.length), 0, "no player before Play");
    await page.click("#log button.play");
    assert.match(await page.$eval("#log audio", (audio) => audio.src), /^blob:/);

    // With the PNG box ticked: the row's files as tarnwick --png writes them.
    const wantPng = toolFiles(project, true).files;
    await page.$eval("#as-png", (box) => { box.checked = true; });
    const zippedPng = await chrome.nextDownload(() => buttons[several].click());
    const pngFiles = unzipSync(new Uint8Array(zippedPng.bytes));
    assert.deepEqual(Object.keys(pngFiles).sort(),
                     rows[several].split(", ").map((name) => name.replace(/\.bmp$/, ".png")).sort());
    for (const name of Object.keys(pngFiles)) {
      assert.ok(Buffer.from(pngFiles[name]).equals(Buffer.from(wantPng[name])), `${name} byte for byte`);
    }
    assert.deepEqual(state.late, [], "no request from the page after it had loaded");
  } finally {
    await page.close();
  }
});

// A project chosen the moment the page has loaded, before its worker is
// ready, is extracted all the same: in 20 fresh pages in a row, the project
// given to the page's file input in its load event.
test("a project chosen at the load event, in 20 fresh pages in a row: every one is extracted", async () => {
  const project = path.join(repository, "examples/sample.gmk");
  const want = `Task finished successfully.\nExtracted ${Object.keys(toolFiles(project).files).length} files.`;
  const bytes = [...readFileSync(project)];
  const outcomes = [];
  for (let round = 0; round < 20; round += 1) {
    const page = await chrome.browser.newPage();
    try {
      await page.evaluateOnNewDocument((bytes) => {
        addEventListener("load", () => {
          const transfer = new DataTransfer();
          transfer.items.add(new File([new Uint8Array(bytes)], "sample.gmk"));
          const input = document.getElementById("project");
          input.files = transfer.files;
          input.dispatchEvent(new Event("change", {bubbles: true}));
        });
      }, bytes);
      await page.goto(server.url, {waitUntil: "load"});
      const done = await page.waitForSelector("html[data-state=done]", {timeout: 15000}).then(() => true, () => false);
      const status = await page.$eval("#status", (element) => element.innerText);
      outcomes.push(done ? status : `never finished (status "${status}")`);
    } finally {
      await page.close();
    }
  }
  const finished = outcomes.filter((status) => status === want).length;
  assert.deepEqual(outcomes, Array(20).fill(want), `${finished} of 20 pages finished`);
});

// A worker that fails is replaced, and what was asked of it settles with an
// error the page shows. It fails inside the walk (as a trap of the module
// would), or while it is asked for a picture (an error none of its handlers
// catches). A second project, chosen the moment the page has shown the
// failure, is extracted in full, with every picture drawn.
const failures = [
  ["inside the walk", async (page, worker, project) => {
    await worker.evaluate(() => {
      const send = core.onWalkFile;
      let files = 0;
      core.onWalkFile = (...file) => {
        if (++files === 3) throw new WebAssembly.RuntimeError("unreachable (a test)");
        return send(...file);
      };
    });
    const {status} = await extract(page, project);
    assert.match(status, /^The extraction stopped: .*unreachable \(a test\)\nFiles extracted before it stopped: 2\.$/);
  }],
  ["while it is asked for a picture", async (page, worker, project, want) => {
    await worker.evaluate(() => {
      const serve = onmessage;
      onmessage = (message) => {
        if (message.data.type === "png") throw new Error("the worker failed (a test)");
        return serve(message);
      };
    });
    const {status} = await extract(page, project);
    assert.equal(status, want);
    await page.waitForFunction(() => document.getElementById("pictures").textContent.includes("the worker failed (a test)"),
                               {timeout: 10000});
  }],
];

for (const [when, fail] of failures) {
  test(`a worker that fails ${when} is replaced; the next project is extracted`, async () => {
    const project = path.join(repository, "examples/sample.gmk");
    const plain = toolFiles(project).files;
    const want = `Task finished successfully.\nExtracted ${Object.keys(plain).length} files.`;
    const {page, state} = await openPage(chrome, server);
    try {
      const [worker] = page.workers();
      await fail(page, worker, project, want);
      const {status} = await extract(page, project, 20000);
      assert.equal(status, want, "the second project");
      assertSameFiles((await downloadAll(chrome, page)).files, plain, "the second project's zip");
      const pictures = await showPictures(page);
      assert.ok(pictures.images > 0);
      assert.equal(pictures.drawn, pictures.images, "every picture of the second project is drawn");
      // The new worker loads its own files, nothing else.
      const workerFiles = ["tarnwick-worker.js", "tarnwick-core.js", "tarnwick-core.wasm"].map((file) => server.url + file);
      assert.deepEqual(state.late.filter((url) => !workerFiles.includes(url)), [], "no other request after loading");
    } finally {
      await page.close();
    }
  });
}

// A file the walk wrote that the worker could not take out of its memory
// does not vanish: its row, the status and the lines below it say so, and
// the zip holds every other file.
test("a file the worker could not keep: its row, the status and the zip say so", async () => {
  const project = path.join(repository, "examples/sample.gmk");
  const lost = "sprite_coin(2)[0].bmp";
  const {[lost]: _, ...kept} = toolFiles(project).files;
  const {page} = await openPage(chrome, server);
  try {
    const [worker] = page.workers();
    // The worker looks the written file up (with no options, as the file
    // system's own calls never do) to take it out of memory.
    await worker.evaluate((lost) => {
      const lookup = core.FS.lookupPath;
      core.FS.lookupPath = (where, ...options) => {
        if (options.length === 0 && where.endsWith("/" + lost)) throw new Error("no memory (a test)");
        return lookup(where, ...options);
      };
    }, lost);
    const {status} = await extract(page, project);
    assert.equal(status, `Task finished with errors.\nExtracted ${Object.keys(kept).length} files, 1 could not be written.`);
    const rows = await page.$$eval("#log tr.resource .label", (labels) => labels.map((label) => label.textContent));
    assert.ok(rows.includes("coin (not written)"), rows.join(", "));
    assert.match(await page.$eval("#damage", (element) => element.innerText),
                 /sprite_coin\(2\)\[0\]\.bmp: Error: no memory \(a test\)/);
    assertSameFiles((await downloadAll(chrome, page)).files, kept, "Download all");
  } finally {
    await page.close();
  }
});

// "Download all" is for the project on show: a zip that ends while another
// project is being extracted leaves the button off until that one is done.
test("Download all stays off while a project opened during its zip is extracted", async () => {
  const project = path.join(repository, "examples/sample.gmk");
  const {page} = await openPage(chrome, server);
  try {
    await extract(page, project);
    const [worker] = page.workers();
    // The next walk starts 3 s after it is asked for.
    await worker.evaluate(() => {
      const serve = onmessage;
      onmessage = (message) => {
        if (message.data.type === "extract") setTimeout(() => serve(message), 3000);
        else serve(message);
      };
    });
    const button = () => page.evaluate(() => ({state: document.documentElement.dataset.state,
                                                 disabled: document.getElementById("download-all").disabled}));
    await chrome.nextDownload(() => page.evaluate((bytes) => {
      document.getElementById("download-all").click();
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], "second.gmk"));
      const input = document.getElementById("project");
      input.files = transfer.files;
      input.dispatchEvent(new Event("change", {bubbles: true}));
    }, [...readFileSync(project)])).catch(() => {});  // the first project's zip, saved or not
    assert.deepEqual(await button(), {state: "working", disabled: true}, "once the first project's zip is made");
    await page.waitForSelector("html[data-state=done]", {timeout: 20000});
    assert.deepEqual(await button(), {state: "done", disabled: false}, "once the second project is extracted");
  } finally {
    await page.close();
  }
});

// The page loads without a message on the console (its icon too keeps to
// its Content-Security-Policy).
test("no console error while the page loads", async () => {
  const page = await chrome.browser.newPage();
  const errors = [];
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(message.text());
  });
  page.on("pageerror", (error) => errors.push(String(error)));
  try {
    await page.goto(server.url, {waitUntil: "load"});
    await page.waitForSelector("html[data-state=ready]", {timeout: 60000});
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

// The zips the page keeps on disk (the origin's private file system), by
// page: the names of the files in each page's folder.
async function storedZips(page) {
  return page.evaluate(async () => {
    const found = {};
    const root = await navigator.storage.getDirectory();
    let zips;
    try {
      zips = await root.getDirectoryHandle("zips");
    } catch {
      return found;
    }
    for await (const [name, folder] of zips.entries()) {
      found[name] = [];
      for await (const file of folder.keys()) found[name].push(file);
    }
    return found;
  });
}

// A zip is made once per project and kept on disk, in a folder of the page's
// own: a second project opened in the same page (under the same name) must
// get zips of its own files, and the first one's zips must leave the disk.
test("a second project in the same page: its own zips, and the first one's removed", async () => {
  const project = path.join(repository, "examples/sample.gmk");
  const sample = readFileSync(project);
  const second = path.join(scratch, "second", "sample.gmk");
  mkdirSync(path.dirname(second), {recursive: true});
  writeFileSync(second, sample.subarray(0, Math.floor(sample.length * 0.8)));  // damaged: some files only
  const {page} = await openPage(chrome, server);
  try {
    await extract(page, project);
    const firstPlain = toolFiles(project).files, firstPng = toolFiles(project, true).files;
    assertSameFiles((await downloadAll(chrome, page)).files, firstPlain, "first project");
    assertSameFiles((await downloadAll(chrome, page, true)).files, firstPng, "first project, --png");
    assertSameFiles((await downloadAll(chrome, page)).files, firstPlain, "first project, again");
    const afterFirst = Object.values(await storedZips(page));
    assert.deepEqual(afterFirst.map((files) => files.length), [2], "the page's two zips, in its folder on disk");

    const {status} = await extract(page, second);
    assert.equal(status, "File is corrupted - extracting cancelled.");
    const plain = toolFiles(second), png = toolFiles(second, true);
    assert.ok(Object.keys(plain.files).length > 0 && Object.keys(plain.files).length < Object.keys(firstPlain).length,
              "the damaged project gives some of the sample's files");
    // The walk ends inside a sprite whose first image was written: its row too.
    assert.deepEqual(await filesInRows(page), Object.keys(plain.files).sort(), "every file in a row");
    assertSameFiles((await downloadAll(chrome, page)).files, plain.files, "second project");
    assertSameFiles((await downloadAll(chrome, page, true)).files, png.files, "second project, --png");
    const afterSecond = Object.values(await storedZips(page));
    assert.equal(afterSecond.length, 1, "one folder, the page's");
    assert.equal(afterSecond[0].length, 2, "the second project's two zips only");
    assert.ok(afterSecond[0].every((name) => !afterFirst[0].includes(name)), "none of the first project's zips");
  } finally {
    await page.close();
  }
  // A page that is closed leaves nothing on disk.
  const {page: next} = await openPage(chrome, server);
  try {
    await next.waitForFunction(async () => {
      const zips = await (await navigator.storage.getDirectory()).getDirectoryHandle("zips");
      for await (const folder of zips.values()) for await (const file of folder.keys()) return false;
      return true;
    }, {timeout: 10000, polling: 100});
  } finally {
    await next.close();
  }
});

// A browser without the origin's private file system (or a page not served
// from a secure origin) makes the zips in memory.
test("without the origin's private file system: the zips in memory", async () => {
  const project = path.join(repository, "examples/sample.gmk");
  const page = await chrome.browser.newPage();
  try {
    await page.evaluateOnNewDocument(() => { delete StorageManager.prototype.getDirectory; });
    await page.goto(server.url, {waitUntil: "load"});
    await page.waitForSelector("html[data-state=ready]", {timeout: 60000});
    await extract(page, project);
    assertSameFiles((await downloadAll(chrome, page)).files, toolFiles(project).files, "Download all");
    assertSameFiles((await downloadAll(chrome, page, true)).files, toolFiles(project, true).files, "with --png");
    assert.equal(await page.evaluate(() => typeof navigator.storage.getDirectory), "undefined");
  } finally {
    await page.close();
  }
});

test("a damaged, an unsupported and a foreign file show the window's messages", async () => {
  const sample = readFileSync(path.join(repository, "examples/sample.gmk"));
  const cases = [
    ["cut.gmk", sample.subarray(0, Math.floor(sample.length * 0.6)), "File is corrupted - extracting cancelled."],
    ["future.gmk", Buffer.concat([sample.subarray(0, 4), Buffer.from([0xe7, 0x03, 0, 0]), sample.subarray(8)]),
     "Incompatible game project version."],
    ["notes.gmk", Buffer.from("these are not the bytes of a Game Maker project\n"),
     "File is corrupted - extracting cancelled."],
  ];
  const {page, state} = await openPage(chrome, server);
  try {
    // One page for all three: a project can be opened after the last one ended.
    for (const [name, bytes, message] of cases) {
      const file = path.join(scratch, name);
      writeFileSync(file, bytes);
      const {status} = await extract(page, file);
      assert.equal(status, message, name);
    }
    assert.deepEqual(state.late, [], "no request from the page after it had loaded");
  } finally {
    await page.close();
  }
});
