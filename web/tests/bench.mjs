// The web page's benchmark (not a test): the 8.0 and 7.0 benchmark projects
// (bench/make_bench_projects.cpp) in headless Chromium against the native
// `tarnwick -j 1`, and the page's memory.
//   node web/tests/bench.mjs DATA_DIR [ROUNDS] [PROJECT...]
// (PROJECT: pixels800.gmk, large701.gmk; both when none is named)
// Time: the page measures from the moment it is given the file to the
// moment its status lines are set (the files tarnwick writes are all in the
// page: the same work as tarnwick's run), and to the moment it is done (its
// worker has ended the walk; the PNG pictures of 5.3a to 7.0 images are made
// after that, for the rows in view). The native tool writes to /dev/shm. Target: the page's extraction at most 2.5 x
// tarnwick -j 1 (median of the rounds).
// Memory: the renderer process of the page and its worker, the highest
// resident size it reached (VmHWM) until the walk had ended and the pictures
// in view were drawn, less what it held once the page had loaded, against
// the project's size + 2 x its largest resource + 64 MiB. Then "Download
// all" is clicked, and for a 5.3a to 7.0 project again with the PNG box
// ticked (every BMP converted then); their times are shown, and the highest
// resident size until both zips were saved is held to the same bound. The
// browser process, which keeps the Blobs' bytes, is shown beside it: how far
// it grew until the pictures were in view, and its highest resident size
// (VmHWM) until both zips were saved, above its size once the page had loaded.
import { execFileSync, spawnSync } from "node:child_process";
import { closeSync, mkdtempSync, openSync, readFileSync, readSync, readdirSync, rmSync, statSync, existsSync } from "node:fs";
import path from "node:path";
import { tool, startServer, startBrowser, openPage, extract } from "./harness.mjs";

// Clicks "Download all" (with the PNG box as png says) and answers the
// seconds until the zip was saved.
async function zipSeconds(chrome, page, png) {
  await page.$eval("#as-png", (box, checked) => { box.checked = checked; }, png);
  const started = Date.now();
  await chrome.nextDownload(async () => {
    const [button] = await page.$$("xpath/.//button[normalize-space(text())='Download all']");
    await button.click();
  });
  return (Date.now() - started) / 1000;
}

const [dataDir, roundsText, ...named] = process.argv.slice(2);
if (!dataDir) {
  console.error("usage: node web/tests/bench.mjs DATA_DIR [ROUNDS]");
  process.exit(2);
}
const rounds = Number(roundsText || 3);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// The largest resource of a benchmark project, as scripts/bench.sh takes it
// from the generator's list: the largest inflated block (7.0), or the largest
// image's pixels or sound's data (8.0).
function largestResource(project) {
  const lines = readFileSync(project + ".blocks", "utf8").trim().split("\n");
  const gm8 = lines[0].split(" ")[0] === "tarnwick-bench-gm8";
  let largest = 0;
  for (const line of lines.slice(1)) {
    const fields = line.split(" ");
    const size = gm8 ? (fields[2] !== "1" ? Number(fields[4]) : 0) : Number(fields[2]);
    largest = Math.max(largest, size);
  }
  return largest;
}

function processesOf(root) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch { /* gone */ }
  }
  const all = [];
  const visit = (pid) => { all.push(pid); for (const child of children.get(pid) || []) visit(child); };
  visit(root);
  return all;
}

function memoryOf(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, "utf8");
    const field = (name) => Number((status.match(new RegExp(`^${name}:\\s+(\\d+) kB`, "m")) || [0, 0])[1]) * 1024;
    const command = readFileSync(`/proc/${pid}/cmdline`, "utf8");
    return {rss: field("VmRSS"), peak: field("VmHWM"), renderer: command.includes("--type=renderer"),
            browser: !command.includes("--type=")};
  } catch {
    return null;
  }
}

// Resident sizes (now and highest) of the renderer processes and of the
// browser process, by process id.
function sample(root) {
  const renderers = new Map();
  let browser = {rss: 0, peak: 0};
  for (const pid of processesOf(root)) {
    const memory = memoryOf(pid);
    if (!memory) continue;
    if (memory.renderer) renderers.set(pid, memory);
    if (memory.browser) browser = {rss: browser.rss + memory.rss, peak: browser.peak + memory.peak};
  }
  return {renderers, browser};
}

// The most any renderer grew above its size once the page had loaded: the
// one that holds the page and its worker.
function rendererGrowth(before, after) {
  let growth = 0;
  for (const [pid, memory] of after.renderers) {
    const start = before.renderers.get(pid);
    growth = Math.max(growth, memory.peak - (start ? start.rss : 0));
  }
  return growth;
}

function nativeSeconds(project) {
  const out = mkdtempSync("/dev/shm/tarnwick-web-bench-");
  try {
    const started = process.hrtime.bigint();
    const run = spawnSync(tool, [project, "-d", path.join(out, "files"), "-q", "-j", "1"]);
    if (run.status !== 0) throw new Error(`tarnwick failed on ${project}`);
    return Number(process.hrtime.bigint() - started) / 1e9;
  } finally {
    rmSync(out, {recursive: true, force: true});
  }
}

const MiB = 1 << 20;
const server = await startServer();
let failed = false;
try {
  for (const name of named.length > 0 ? named : ["pixels800.gmk", "large701.gmk"]) {
    const project = path.join(dataDir, name);
    const size = statSync(project).size;
    const largest = largestResource(project);
    const bound = size + 2 * largest + 64 * MiB;
    const native = [], page = [], whole = [], memory = [], withZips = [];
    // A 5.3a to 7.0 project (its version after the magic): its images are BMP files.
    const header = Buffer.alloc(8);
    const descriptor = openSync(project, "r");
    readSync(descriptor, header, 0, 8, 0);
    closeSync(descriptor);
    const bmpImages = header.readInt32LE(4) < 800;
    let browserGrowth = 0, browserWithZips = 0;
    nativeSeconds(project);  // the project into the page cache
    for (let round = 1; round <= rounds; ++round) {
      native.push(nativeSeconds(project));
      // A fresh browser for every round, so that each peak is this round's.
      const chrome = await startBrowser();
      try {
        const {page: tab} = await openPage(chrome, server);
        const root = chrome.browser.process().pid;
        const before = sample(root);
        const {status} = await extract(tab, project);
        if (!status.startsWith("Task finished successfully.")) throw new Error(`${name}: ${status}`);
        // The memory counted includes the pictures of the rows in view (for
        // 5.3a to 7.0 images, the PNG files the worker makes after the walk).
        await tab.waitForFunction(() => [...document.querySelectorAll("#log img")]
          .filter((image) => image.getBoundingClientRect().top < innerHeight + 256)
          .every((image) => image.src !== ""), {timeout: 120000, polling: 100});
        const times = await tab.evaluate(() => ({
          extracted: Number(document.documentElement.dataset.extractedMs),
          done: Number(document.documentElement.dataset.doneMs),
        }));
        page.push(times.extracted / 1000);
        whole.push(times.done / 1000);
        const after = sample(root);
        memory.push(rendererGrowth(before, after));
        browserGrowth = Math.max(browserGrowth, after.browser.peak - before.browser.rss);
        const zipPlain = await zipSeconds(chrome, tab, false);
        const zipPng = bmpImages ? await zipSeconds(chrome, tab, true) : null;
        const afterZips = sample(root);
        withZips.push(rendererGrowth(before, afterZips));
        browserWithZips = Math.max(browserWithZips, afterZips.browser.peak - before.browser.rss);
        console.log(`${name} round ${round}: tarnwick -j 1 ${native.at(-1).toFixed(3)} s; page ` +
                    `${page.at(-1).toFixed(3)} s to its status, ${whole.at(-1).toFixed(3)} s done; ` +
                    `renderer peak ${(memory.at(-1) / MiB).toFixed(1)} MiB above the loaded page; ` +
                    `Download all ${zipPlain.toFixed(1)} s` + (zipPng === null ? "" : `, with PNG ${zipPng.toFixed(1)} s`) +
                    `; renderer peak with the zips ${(withZips.at(-1) / MiB).toFixed(1)} MiB`);
      } finally {
        await chrome.close();
      }
    }
    const ratio = median(page) / median(native);
    const worst = Math.max(...memory, ...withZips);
    const timeOk = ratio <= 2.5, memoryOk = worst <= bound;
    failed ||= !timeOk || !memoryOk;
    console.log(`${name}: ${size} bytes, largest resource ${largest} bytes`);
    console.log(`  median: tarnwick -j 1 ${median(native).toFixed(3)} s, page ${median(page).toFixed(3)} s ` +
                `(done ${median(whole).toFixed(3)} s); ratio ${ratio.toFixed(2)} (<= 2.5): ${timeOk ? "PASS" : "FAIL"}`);
    console.log(`  memory: renderer ${(Math.max(...memory) / MiB).toFixed(1)} MiB above the loaded page to the ` +
                `pictures in view, ${(Math.max(...withZips) / MiB).toFixed(1)} MiB with the zips; highest ` +
                `${(worst / MiB).toFixed(1)} MiB, bound ` +
                `${(bound / MiB).toFixed(1)} MiB: ${memoryOk ? "PASS" : "FAIL"}; browser process (the Blobs) ` +
                `${(browserGrowth / MiB).toFixed(1)} MiB above to the pictures in view, highest ` +
                `${(browserWithZips / MiB).toFixed(1)} MiB above with the zips`);
  }
} finally {
  await server.close();
}
process.exit(failed ? 1 : 0);
