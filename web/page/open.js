// Opening a project (the file input, or a file dropped on the page, at any
// moment after the page has loaded) and what follows: the walk in the worker,
// whose rows, files and status lines the page shows as they come, and
// "Download all". A project given before the worker is ready waits for it.
import { core } from "./core-worker.js";
import { baseName, fileOf, save } from "./files.js";
import { addResourceRow, addSectionRow, clearRows, downloadFailed } from "./rows.js";
import { addWhy, chosenCodePage, clearWhy, enableDownloadAll, keepCodePages, pageState, resetProgress, setNote,
         setState, setStatus, showProgress } from "./status.js";
import { removeZipsOf, removeZipsWithPage, storeOfZips, zipFor } from "./zips.js";

const input = document.getElementById("project");
const drop = document.getElementById("open");
const downloadAllButton = document.getElementById("download-all");
const asPng = document.getElementById("as-png");
const projectName = document.getElementById("project-name");
const timings = document.documentElement.dataset;

// The core's status texts that the page shows by itself (the worker's "ready").
let texts = null;
let run = null;  // the project being (or last) extracted

class Run {
  constructor(name) {
    this.name = name;
    this.files = [];    // every file the walk gave, in its order
    this.pending = [];  // the files of the resource whose row comes next
    this.zips = new Map();
    this.ended = false;
    this.zipping = false;
    this.started = performance.now();
  }

  elapsed() {
    return String(Math.round(performance.now() - this.started));
  }
}

// "Download all" is there once a walk has ended with files, and not while
// its zip is being made.
function updateDownloadAll() {
  enableDownloadAll(run !== null && run.ended && run.files.length > 0 && !run.zipping);
}

function showWalkProgress(message) {
  if (message.length > 0) showProgress(message.position / message.length);
}

function onWalkMessage(current, message) {
  switch (message.type) {
  case "row":
    showWalkProgress(message);
    if (message.header) {
      addSectionRow(message.text);
    } else {
      addResourceRow(current, message.text, current.pending);
      current.pending = [];
    }
    break;
  case "progress": showWalkProgress(message); break;
  case "file": {
    const file = fileOf(message);
    current.files.push(file);
    current.pending.push(file);
    // The worker makes the PNG pictures of BMP images once the walk has ended.
    if (file.transparency >= 0) setNote("The pictures follow once the files are extracted.");
    break;
  }
  case "lost": addWhy(`The page could not keep ${message.name}: ${message.text}`); break;
  case "damage": addWhy("Why: " + message.text); break;
  case "status":
    setStatus(message.lines);
    timings.extractedMs = current.elapsed();
    break;
  }
}

export async function open(file) {
  if (!file || pageState() === "working") return;
  if (run) removeZipsOf(run);
  clearRows();
  clearWhy();
  resetProgress();
  setNote("");
  const current = run = new Run(file.name);
  projectName.textContent = file.name;
  if (texts) setStatus([texts.extracting]);
  setState("working");
  updateDownloadAll();
  try {
    await core.extract(file, chosenCodePage(), (message) => onWalkMessage(current, message));
  } catch (error) {
    setStatus(["The extraction stopped: " + error.message,
               "Files extracted before it stopped: " + current.files.length + "."]);
  }
  // The files of a resource the walk stopped inside have a row too.
  if (current.pending.length > 0) addResourceRow(current, current.pending[0].label, current.pending);
  current.pending = [];
  current.ended = true;
  timings.doneMs = current.elapsed();
  showProgress(1);
  setNote("");
  setState("done");
  updateDownloadAll();
}

async function downloadAll() {
  const current = run;
  if (!current || current.zipping) return;
  current.zipping = true;
  updateDownloadAll();
  try {
    const usePng = asPng.checked;
    save((await zipFor(current, current.files, usePng)).blob, baseName(current.name) + (usePng ? "-png" : "") + ".zip");
  } catch (error) {
    downloadFailed(error);
  } finally {
    current.zipping = false;
    updateDownloadAll();
  }
}

function onReady(message) {
  keepCodePages(message.codePages);
  texts = message.texts;
  if (pageState() === "loading") {
    setStatus([texts.intro]);
    setState("ready");
  } else if (pageState() === "working") {
    setStatus([texts.extracting]);
  }
}

// A worker that failed with nothing asked of it: one that never started says
// so (the next project makes another); one that had worked is replaced.
function onFailure(failure, {asked, started}) {
  if (asked) return;
  if (started) console.warn(`the worker failed and was replaced: ${failure.message}`);
  else setStatus(["The page could not start its worker: " + failure.message]);
}

export function startPage() {
  setState("loading");
  core.onReady = onReady;
  core.onFailure = onFailure;
  core.start();
  storeOfZips();
  removeZipsWithPage();
  input.addEventListener("change", () => {
    const file = input.files[0];
    input.value = "";
    open(file);
  });
  downloadAllButton.addEventListener("click", downloadAll);
  for (const target of [drop, document.body]) {
    target.addEventListener("dragover", (event) => {
      event.preventDefault();
      drop.classList.add("over");
    });
    target.addEventListener("dragleave", () => drop.classList.remove("over"));
    target.addEventListener("drop", (event) => {
      event.preventDefault();
      drop.classList.remove("over");
      open(event.dataTransfer.files[0]);
    });
  }
}
