// How reliably the page's big downloads end (not a test): a benchmark
// project opened in a fresh browser, round after round, as the benchmark
// does (bench.mjs), and its zips downloaded ("Download all", then with the
// PNG box ticked for a 5.3a to 7.0 project); counts the downloads that did
// not complete, with the reason Chromium's downloads page gives for each,
// and shows the browser process's resident size after each download.
//   node web/tests/downloads.mjs PROJECT [ROUNDS]   (TARNWICK_WEB_SITE: the page's folder)
import { closeSync, openSync, readFileSync, readSync } from "node:fs";
import { startServer, startBrowser, openPage, extract } from "./harness.mjs";

const [project, roundsText] = process.argv.slice(2);
if (!project) {
  console.error("usage: node web/tests/downloads.mjs PROJECT [ROUNDS]");
  process.exit(2);
}
const rounds = Number(roundsText || 5);
const header = Buffer.alloc(8);
const descriptor = openSync(project, "r");
readSync(descriptor, header, 0, 8, 0);
closeSync(descriptor);
const bmpImages = header.readInt32LE(4) < 800;

function residentMiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(status.match(/^VmRSS:\s+(\d+) kB/m)[1]) / 1024;
}

// What Chromium's downloads page says of each download (its state, and why
// one failed).
async function downloadsPage(chrome) {
  const tab = await chrome.browser.newPage();
  try {
    await tab.goto("chrome://downloads", {waitUntil: "load"});
    await new Promise((resolve) => setTimeout(resolve, 500));
    return await tab.evaluate(() => {
      const items = document.querySelector("downloads-manager").shadowRoot.querySelectorAll("downloads-item");
      // Each item's text begins with its name and what became of it
      // ("Failed - Network error"), before the names of its buttons.
      return [...items].map((item) => item.shadowRoot.textContent.replace(/\s+/g, " ").trim().slice(0, 100))
        .join("; ");
    });
  } catch (error) {
    return `(the downloads page could not be read: ${error.message})`;
  } finally {
    await tab.close();
  }
}

const server = await startServer();
let failed = 0, total = 0;
try {
  for (let round = 1; round <= rounds; ++round) {
    const chrome = await startBrowser();
    try {
      const {page} = await openPage(chrome, server);
      const messages = [];
      page.on("console", (message) => messages.push(message.text()));
      page.on("pageerror", (error) => messages.push(String(error)));
      const {status} = await extract(page, project);
      if (!status.startsWith("Task finished successfully.")) throw new Error(status);
      await page.waitForFunction(() => [...document.querySelectorAll("#log img")]
        .filter((image) => image.getBoundingClientRect().top < innerHeight + 256)
        .every((image) => image.src !== ""), {timeout: 120000, polling: 100});
      for (const png of bmpImages ? [false, true] : [false]) {
        await page.$eval("#as-png", (box, checked) => { box.checked = checked; }, png);
        const started = Date.now();
        let outcome = "completed";
        try {
          await chrome.nextDownload(async () => {
            const [button] = await page.$$("xpath/.//button[normalize-space(text())='Download all']");
            await button.click();
          });
        } catch (error) {
          failed += 1;
          const why = await page.$eval("#damage", (element) => element.textContent).catch(() => "");
          outcome = `FAILED (${error.message}); the page: "${why}", its console: ${JSON.stringify(messages)}; ` +
                    `the downloads page: ${await downloadsPage(chrome)}`;
        }
        total += 1;
        console.log(`round ${round}, ${png ? "with PNG" : "plain"}: ${((Date.now() - started) / 1000).toFixed(1)} s, ` +
                    `browser process ${residentMiB(chrome.browser.process().pid).toFixed(0)} MiB: ${outcome}`);
      }
    } finally {
      await chrome.close();
    }
  }
} finally {
  await server.close();
}
console.log(`${failed} of ${total} downloads did not complete; load average ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`);
process.exit(failed > 0 ? 1 : 0);
