// What the page's tests, its benchmark and its screenshot share: a static
// server on 127.0.0.1 for the page's folder, headless Debian Chromium driven
// by puppeteer-core, and the page's contract (the file input, #status, the
// "Download all" button, the html element's data-state).
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, existsSync } from "node:fs";
import { spawnSync } from "node:child_process";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";
import { unzipSync } from "fflate";

export const repository = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const site = process.env.TARNWICK_WEB_SITE || path.join(repository, "build/web/web/site");
export const tool = process.env.TARNWICK_TOOL || path.join(repository, "build/native/tarnwick");
export const chromium = process.env.TARNWICK_CHROMIUM || "/usr/bin/chromium";

const types = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
               ".wasm": "application/wasm"};

// Serves the files of root, nothing else, and remembers every request.
export async function startServer(root = site) {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    const wanted = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
    const file = path.join(root, wanted === "/" ? "index.html" : wanted);
    if (!file.startsWith(root + path.sep) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {"Content-Type": types[path.extname(file)] || "application/octet-stream"});
    response.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;
  return {url, requests, close: () => new Promise((resolve) => server.close(resolve))};
}

// Headless Chromium with a fresh profile that talks to nothing but the page.
export async function startBrowser() {
  const profile = mkdtempSync(path.join(tmpdir(), "tarnwick-chromium-"));
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: profile,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage"],
  });
  const downloads = mkdtempSync(path.join(tmpdir(), "tarnwick-downloads-"));
  const session = await browser.target().createCDPSession();
  await session.send("Browser.setDownloadBehavior", {behavior: "allow", downloadPath: downloads, eventsEnabled: true});
  const finished = new Map();
  session.on("Browser.downloadWillBegin", (event) => finished.set(event.guid, {name: event.suggestedFilename}));
  session.on("Browser.downloadProgress", (event) => {
    const entry = finished.get(event.guid);
    if (entry && (event.state === "completed" || event.state === "canceled")) {
      entry.state = event.state;
      entry.resolve?.();
    }
  });
  return {
    browser,
    downloads,
    // Waits for the next download to end and gives its bytes.
    async nextDownload(start) {
      const before = new Set(finished.keys());
      await start();
      const deadline = Date.now() + 120000;
      for (;;) {
        const fresh = [...finished.entries()].find(([guid]) => !before.has(guid));
        if (fresh && fresh[1].state) {
          if (fresh[1].state !== "completed") throw new Error("the download was cancelled");
          return {name: fresh[1].name, bytes: readFileSync(path.join(downloads, fresh[1].name))};
        }
        if (Date.now() > deadline) throw new Error("no download ended within 120 s");
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    },
    async close() {
      await browser.close();
      rmSync(profile, {recursive: true, force: true});
      rmSync(downloads, {recursive: true, force: true});
    },
  };
}

// Opens the page and waits until its worker is ready. Every request the page
// makes from then on (blob: URLs of its own files aside) lands in late.
export async function openPage(chrome, server) {
  const page = await chrome.browser.newPage();
  const state = {ready: false, late: []};
  page.on("request", (request) => {
    const url = request.url();
    if (state.ready && !url.startsWith("blob:") && !url.startsWith("data:")) state.late.push(url);
  });
  await page.goto(server.url, {waitUntil: "load"});
  await page.waitForSelector("html[data-state=ready]", {timeout: 60000});
  state.ready = true;
  state.serverRequestsAtReady = server.requests.length;
  return {page, state};
}

// Gives the page a project through its file input and waits until the page
// is done with it (its walk has ended); answers the status
// lines and the time it took.
export async function extract(page, project, timeout = 600000) {
  const input = await page.$("input[type=file]");
  const started = Date.now();
  await input.uploadFile(project);
  await page.waitForSelector("html[data-state=done]", {timeout});
  const seconds = (Date.now() - started) / 1000;
  const status = await page.$eval("#status", (element) => element.innerText);
  return {status, seconds};
}

// Brings every picture of the log into view in turn (the page draws a
// picture only when its row comes near the view) and waits until each is
// decoded; answers how many pictures there are, how many were drawn and the
// largest width or height of one.
export async function showPictures(page) {
  return page.evaluate(async () => {
    const images = [...document.querySelectorAll("#log img")];
    let drawn = 0, largestSide = 0;
    for (const image of images) {
      image.scrollIntoView();
      const deadline = Date.now() + 10000;
      while (!image.src && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 5));
      await image.decode().catch(() => {});
      if (image.naturalWidth > 0) drawn += 1;
      largestSide = Math.max(largestSide, image.naturalWidth, image.naturalHeight);
    }
    window.scrollTo(0, 0);
    return {images: images.length, drawn, largestSide};
  });
}

// Clicks "Download all" (with the PNG check box as png says) and gives the
// files of the zip, name to bytes.
export async function downloadAll(chrome, page, png = false) {
  await page.$eval("#as-png", (box, checked) => { box.checked = checked; }, png);
  const download = await chrome.nextDownload(async () => {
    const [button] = await page.$$("xpath/.//button[normalize-space(text())='Download all']");
    if (!button) throw new Error("the page has no button \"Download all\"");
    await button.click();
  });
  return {name: download.name, files: unzipSync(new Uint8Array(download.bytes))};
}

// The files tarnwick writes for project (with --png when png), name to bytes.
export function toolFiles(project, png = false) {
  const out = mkdtempSync(path.join(tmpdir(), "tarnwick-native-"));
  try {
    const folder = path.join(out, "files");
    const run = spawnSync(tool, [project, "-d", folder, "-q", ...(png ? ["--png"] : [])], {encoding: "utf8"});
    const files = {};
    if (existsSync(folder)) {
      for (const name of readdirSync(folder)) files[name] = new Uint8Array(readFileSync(path.join(folder, name)));
    }
    return {files, exitCode: run.status, stderr: run.stderr};
  } finally {
    rmSync(out, {recursive: true, force: true});
  }
}
