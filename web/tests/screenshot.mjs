// A picture of the page after it extracted a project, for the README:
//   node web/tests/screenshot.mjs PROJECT OUTPUT.png
import { startServer, startBrowser, openPage, extract, showPictures } from "./harness.mjs";

const [project, output] = process.argv.slice(2);
if (!project || !output) {
  console.error("usage: node web/tests/screenshot.mjs PROJECT OUTPUT.png");
  process.exit(2);
}
const server = await startServer();
const chrome = await startBrowser();
try {
  const {page} = await openPage(chrome, server);
  await page.setViewport({width: 1000, height: 600});
  const {status} = await extract(page, project);
  await showPictures(page);
  await page.screenshot({path: output, fullPage: true});
  console.log(`${output}: ${status.replace("\n", " / ")}`);
} finally {
  await chrome.close();
  await server.close();
}
