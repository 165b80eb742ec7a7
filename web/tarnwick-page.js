// Tarnwick's web page: opens a project (file picker or drop), has the worker
// (tarnwick-worker.js) walk it with the core compiled to WebAssembly, and
// shows the walk as the window does: a header row per section, a row per
// resource, the two status lines. Every sprite sub-image and background gets
// a thumbnail, every sound the browser can play a play control; each row can
// be downloaded, and "Download all" makes one zip of the files `tarnwick`
// writes (or, with the check box, those of `tarnwick --png`). Nothing leaves
// the page: the files are kept as Blobs, the zip is made here (fflate) and
// kept on disk in the origin's private file system where the browser has one.
//
// The images of 5.3a, 6.x and 7.0 projects are BMP files. Their PNG files
// (`tarnwick --png`'s, with the transparency of their resource) are made by
// the worker one at a time when the page needs one: for a picture that comes
// into view, and for a download with the check box ticked.
import { Zip, ZipPassThrough } from "./fflate.js";

// The window's status texts.
const StatusIntro = "Please open Game Maker project file to extract its resources.";
const StatusExtracting = "Extracting...";
const StatusBadVersion = "Incompatible game project version.";
const StatusCorrupt = "File is corrupted - extracting cancelled.";
const StatusFinished = "Task finished successfully.";
const StatusFinishedWithErrors = "Task finished with errors.";
const StatusCannotRead = "Cannot read the file.";
const NotWrittenSuffix = " (not written)";

// The walk's events (walk/extraction_events.h) and results.
const EventFinished = 1, EventSection = 2, EventBlockDone = 3, EventItem = 4;
const FinishedComplete = 0;
const BlockCannotWrite = 2;
const SectionHeaders = ["Various resources", "Sprites", "Backgrounds", "Sounds"];
// How the worker tells a walk's end: complete, bad version, cannot read, corrupt.
const OutcomeComplete = 0, OutcomeBadVersion = 1, OutcomeCannotRead = 2;
// ResourceKind: settings image, game icon, sound, sprite image, background.
const KindSound = 2;

const playable = {wav: "audio/wav", mp3: "audio/mpeg", ogg: "audio/ogg"};
const pictures = {png: "image/png", bmp: "image/bmp", ico: "image/x-icon"};

const $ = (id) => document.getElementById(id);
const input = $("project");
const codePage = $("codepage");
const statusLine = $("status");
const damageLine = $("damage");
const progress = $("progress");
const downloadAll = $("download-all");
const asPng = $("as-png");
const picturesNote = $("pictures");
const log = $("log").tBodies[0];
const drop = $("open");

let run = null;  // the project being (or last) extracted
let conversions = new Map();  // id -> {resolve, reject}: PNG files asked of the worker
let conversionCount = 0;
let progressShown = 0, progressWanted = 0, progressFrame = 0;

function setStatus(first, second) {
  statusLine.textContent = second ? first + "\n" + second : first;
}

function setState(state) {
  document.documentElement.dataset.state = state;
  const busy = state !== "ready" && state !== "done";
  input.disabled = busy;
  codePage.disabled = busy;
  downloadAll.disabled = state !== "done" || !run || run.plain.length === 0;
}

function extensionOf(name) {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

function stemOf(name) {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? name : name.slice(0, dot);
}

function showProgress(fraction) {
  progressWanted = fraction;
  if (progressFrame) return;
  progressFrame = requestAnimationFrame(() => {
    progressFrame = 0;
    if (progressWanted !== progressShown) progress.value = progressShown = progressWanted;
  });
}

function save(blob, name) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// A zip of files ({name, blob}, or promises of them, taken one at a time),
// stored as they are (their bytes are those of the files; most are
// compressed already), written to sink (fileSink or memorySink). Each file is read in
// pieces into one buffer used again for every piece; every piece of the zip
// is in the sink before the buffer is filled again. The page holds no whole
// file and none of the zip, and leaves no garbage behind for its collector (a
// new buffer for every file or piece would stay in memory until the
// collector ran).
const ZipPiece = 1 << 20;
async function zipInto(files, sink) {
  let waiting = [];
  let failure = null;
  const zip = new Zip((error, chunk) => {
    if (error) failure = error;
    else if (chunk.length > 0) waiting.push(chunk);
  });
  // What fflate gave since the last call (the pieces of a file are the
  // buffer itself), into the sink.
  const flush = async () => {
    if (failure) throw failure;
    if (waiting.length === 0) return;
    const chunks = waiting;
    waiting = [];
    await sink.write(chunks);
  };
  const now = Date.now();
  let buffer = new ArrayBuffer(ZipPiece);
  for await (const file of files) {
    const entry = new ZipPassThrough(file.name);
    entry.mtime = now;
    zip.add(entry);
    const reader = file.blob.stream().getReader({mode: "byob"});
    for (;;) {
      const {value, done} = await reader.read(new Uint8Array(buffer));
      if (value) buffer = value.buffer;
      if (done) break;
      entry.push(value, false);
      await flush();
    }
    entry.push(new Uint8Array(0), true);
    await flush();
  }
  zip.end();
  await flush();
  return sink.close();
}

// Where a zip goes. The zips of a big project are large (the files of a
// 200 MB project make a zip of nearly 400 MB, and another with images as
// PNG), and a zip kept as a Blob is held in the browser's memory, as the
// output files are, for as long as the page may download it again. So a zip
// is written to a file of the origin private file system (OPFS), on disk,
// and downloaded from there (the File the browser gives for it reads the
// disk). Where the browser has no such file system, or has no writable
// stream for its files (Chrome and Edge have both; others since recent
// versions, and none in a page not served from a secure origin), or writing
// fails (no space), the zip is a Blob in memory, as pieces of at least
// MemoryPiece bytes (one Blob for every small piece would make thousands).
//
// Each page keeps its zips in a folder of its own under "zips", holds a lock
// named after that folder for as long as it is open, and removes the folder
// when it is closed. A page closed without that (a crash, a killed browser)
// leaves its folder; the next page to start removes every folder whose lock
// no page holds.
const ZipFolder = "zips";
const ZipLockPrefix = "tarnwick-zips/";
const MemoryPiece = 4 << 20;
const StorePiece = 4 << 20;
let zipStore = null;  // promise of {folder, name} or null (no OPFS: Blobs)
let zipCount = 0;

async function openZipStore() {
  if (!navigator.storage?.getDirectory || !navigator.locks || !globalThis.FileSystemFileHandle ||
      !("createWritable" in FileSystemFileHandle.prototype) || !crypto.randomUUID) {
    return null;
  }
  const root = await navigator.storage.getDirectory();
  const zips = await root.getDirectoryHandle(ZipFolder, {create: true});
  const name = crypto.randomUUID();
  // Held until the page is closed.
  await new Promise((held) => navigator.locks.request(ZipLockPrefix + name, () => {
    held();
    return new Promise(() => {});
  }));
  const {held} = await navigator.locks.query();
  const open = new Set(held.map((lock) => lock.name));
  const left = [];
  for await (const other of zips.keys()) {
    if (!open.has(ZipLockPrefix + other)) left.push(other);
  }
  for (const other of left) await zips.removeEntry(other, {recursive: true}).catch(() => {});
  return {folder: await zips.getDirectoryHandle(name, {create: true}), name};
}

function storeOfZips() {
  if (!zipStore) {
    zipStore = openZipStore().catch((error) => {
      console.warn(`zips are kept in memory: ${error}`);
      return null;
    });
  }
  return zipStore;
}

// A sink into a new file of the store: its close gives the file as written
// (a File that reads it from the disk), with the name it has in the store.
// What fails in the store is thrown as a StoreFailure.
class StoreFailure extends Error {}
const inStore = (promise) => promise.catch((error) => { throw new StoreFailure(String(error)); });

async function fileSink(folder) {
  const name = `zip-${++zipCount}.zip`;
  const handle = await inStore(folder.getFileHandle(name, {create: true}));
  let writable;
  try {
    writable = await inStore(handle.createWritable());
  } catch (error) {
    await folder.removeEntry(name).catch(() => {});
    throw error;
  }
  // Each write to the file is a round trip to the browser process, a few
  // times slower for pieces of 1 MiB than for pieces of 4: the zip's pieces
  // are gathered into one buffer of StorePiece bytes, written when full.
  const staging = new Uint8Array(StorePiece);
  let filled = 0;
  return {
    async write(chunks) {
      for (const chunk of chunks) {
        for (let at = 0; at < chunk.length;) {
          const taken = Math.min(chunk.length - at, staging.length - filled);
          staging.set(chunk.subarray(at, at + taken), filled);
          filled += taken;
          at += taken;
          if (filled === staging.length) {
            await inStore(writable.write(staging));
            filled = 0;
          }
        }
      }
    },
    async close() {
      if (filled > 0) await inStore(writable.write(staging.subarray(0, filled)));
      await inStore(writable.close());
      const file = await inStore(handle.getFile());
      return {blob: file.slice(0, file.size, "application/zip"), stored: name};
    },
    async abandon() {
      await writable.abort().catch(() => {});
      await folder.removeEntry(name).catch(() => {});
    },
  };
}

// A sink into memory: the zip's pieces, copied (the buffer is used again),
// gathered into Blobs of at least MemoryPiece bytes.
function memorySink() {
  const blobs = [];
  let gathered = [], gatheredSize = 0;
  const gather = () => {
    if (gathered.length > 0) blobs.push(new Blob(gathered));
    gathered = [];
    gatheredSize = 0;
  };
  return {
    async write(chunks) {
      for (const chunk of chunks) {
        gathered.push(chunk.slice());
        gatheredSize += chunk.length;
      }
      if (gatheredSize >= MemoryPiece) gather();
    },
    async close() {
      gather();
      return {blob: new Blob(blobs, {type: "application/zip"}), stored: null};
    },
    async abandon() {},
  };
}

// A zip of the files makeFiles() gives (a fresh sequence each time it is
// called): in the store where there is one, else (or when writing there
// fails) in memory. Answers {blob, stored}: stored is the name of its file
// in the store, or null.
async function zipOf(makeFiles) {
  const store = await storeOfZips();
  if (store) {
    let sink = null;
    try {
      sink = await fileSink(store.folder);
      return await zipInto(makeFiles(), sink);
    } catch (error) {
      await sink?.abandon();
      if (!(error instanceof StoreFailure)) throw error;
      console.warn(`the zip is made in memory: ${error.message}`);
    }
  }
  return zipInto(makeFiles(), memorySink());
}

// The zip of a set of files (all of the project's, or a row's), with --png or
// not. A zip in the store is made once per project and downloaded again from
// there; one in memory is made for each download (keeping it would keep its
// bytes in memory).
function zipFor(files, usePng) {
  const key = usePng ? "png" : "plain";
  let zips = run.zips.get(files);
  if (!zips) run.zips.set(files, zips = {});
  if (zips[key]) return zips[key];
  const made = zipOf(() => filesOf(files, usePng));
  zips[key] = made;
  made.then((zip) => {
    if (!zip.stored) zips[key] = null;
  }, () => { zips[key] = null; });
  return made;
}

// The store's files of a run's zips, removed (once each is written).
function removeZipsOf(old) {
  for (const zips of old.zips.values()) {
    for (const made of Object.values(zips)) {
      if (!made) continue;
      made.then(async (zip) => {
        const store = await storeOfZips();
        if (zip.stored && store) await store.folder.removeEntry(zip.stored);
      }).catch(() => {});
    }
  }
}

// The PNG file `tarnwick --png` writes for an image file of the walk: for a
// BMP image, made by the worker with the transparency the walk reported (and
// kept once made, unless keep is false); the BMP itself, under its name,
// when it does not convert, as the tool keeps it. Every other file is the
// same with --png.
function pngOf(file, keep = true) {
  if (file.transparency < 0) return Promise.resolve(file);
  if (file.png) return file.png;
  const made = new Promise((resolve, reject) => {
    const id = ++conversionCount;
    conversions.set(id, {resolve, reject});
    worker.postMessage({type: "png", id, blob: file.blob, transparency: file.transparency});
  }).then((png) => (png ? {name: stemOf(file.name) + ".png", kind: file.kind, blob: png} : file));
  if (keep) {
    file.png = made;
    made.catch(() => { file.png = null; });  // asked again next time
  }
  return made;
}

function onPng(message) {
  const waiting = conversions.get(message.id);
  if (!waiting) return;
  conversions.delete(message.id);
  if (message.error) waiting.reject(new Error(message.error));
  else waiting.resolve(message.blob);
}

// The files of a zip, with --png or not: promises for the zip to take one
// at a time, so that no more than one conversion waits at once. The PNG
// files made for a zip only are not kept (they are in the zip, and the
// browser would hold them all: 220 MB for the 7.0 benchmark project).
function* filesOf(set, usePng) {
  for (const file of set) yield usePng ? pngOf(file, false) : file;
}

function baseName(name) {
  const stem = stemOf(name);
  return stem === "" ? "project" : stem;
}

// Thumbnails. A picture is decoded only once its row comes near the view,
// one picture at a time, and an image larger than a thumbnail is drawn
// reduced into a small PNG which the page then shows: the page never holds
// the decoded pixels of every large image at once (a 7.0 background of
// 1,600 x 1,200 is 7.5 MB decoded), only of the one being reduced.
const ThumbnailSide = 64;
const waitingPictures = new Map();  // img -> Blob, until the row is near the view
const picturesToDraw = [];
let drawingPictures = false;
const nearView = new IntersectionObserver((entries) => {
  for (const entry of entries) {
    if (!entry.isIntersecting) continue;
    nearView.unobserve(entry.target);
    picturesToDraw.push(entry.target);
  }
  drawPictures();
}, {rootMargin: "256px"});

async function drawPictures() {
  if (drawingPictures) return;
  drawingPictures = true;
  try {
    while (picturesToDraw.length > 0) {
      const image = picturesToDraw.shift();
      const file = waitingPictures.get(image);
      waitingPictures.delete(image);
      if (!file || !image.isConnected) continue;
      let blob;
      try {
        // A BMP image is shown as its PNG, with its transparency.
        blob = (await pngOf(file)).blob;
      } catch {
        continue;  // the worker failed; the row says nothing more
      }
      const shown = await reduced(blob);
      if (image.isConnected) image.src = URL.createObjectURL(shown);
    }
  } finally {
    drawingPictures = false;
  }
}

// The picture at most ThumbnailSide pixels wide and high: blob itself when it
// is that small (or when the browser cannot decode it here; the img then
// shows what it can), else a PNG of it reduced, its pixels kept sharp.
async function reduced(blob) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(blob);
  } catch {
    return blob;
  }
  try {
    const scale = Math.min(1, ThumbnailSide / Math.max(bitmap.width, bitmap.height));
    if (scale === 1) return blob;
    const canvas = new OffscreenCanvas(Math.max(1, Math.round(bitmap.width * scale)),
                                       Math.max(1, Math.round(bitmap.height * scale)));
    const context = canvas.getContext("2d");
    context.imageSmoothingEnabled = false;
    context.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    return await canvas.convertToBlob({type: "image/png"});
  } catch {
    return blob;
  } finally {
    bitmap.close();
  }
}

function picture(file) {
  const image = document.createElement("img");
  image.alt = file.name;
  image.title = file.name;
  waitingPictures.set(image, file);
  nearView.observe(image);
  return image;
}

function fileView(file) {
  const extension = extensionOf(file.name);
  if (file.kind !== KindSound && pictures[extension]) return picture(file);
  if (file.kind === KindSound && playable[extension]) {
    // The browser's player is made only when the sound is to be played: a
    // player given the file at once reads it whole into the page's memory
    // (preload "none" notwithstanding), every sound of the project at once.
    const play = document.createElement("button");
    play.type = "button";
    play.className = "play";
    play.textContent = "\u25B6 Play";
    play.title = "Play " + file.name;
    play.addEventListener("click", () => {
      const audio = document.createElement("audio");
      audio.controls = true;
      audio.title = file.name;
      audio.src = URL.createObjectURL(file.blob);
      play.replaceWith(audio);
      audio.play().catch(() => {});  // the controls stay for the user to try again
    });
    return play;
  }
  const name = document.createElement("span");
  name.textContent = file.name;
  return name;
}

function addSectionRow(section) {
  const row = log.insertRow();
  row.className = "section";
  const cell = row.insertCell();
  cell.colSpan = 3;
  cell.textContent = SectionHeaders[section] || "";
}

function addResourceRow(text, files) {
  const row = log.insertRow();
  row.className = "resource";
  const label = row.insertCell();
  label.className = "label";
  label.textContent = text;
  const views = row.insertCell();
  const strip = document.createElement("div");
  strip.className = "files";
  views.append(strip);
  for (const file of files) strip.append(fileView(file));
  const action = row.insertCell();
  action.className = "row-download";
  if (files.length > 0) {
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = "Download";
    button.title = files.map((file) => file.name).join(", ");
    button.addEventListener("click", async () => {
      try {
        if (files.length === 1) {
          const file = asPng.checked ? await pngOf(files[0]) : files[0];
          save(file.blob, file.name);
        } else {
          save((await zipFor(files, asPng.checked)).blob, baseName(files[0].name) + ".zip");
        }
      } catch (error) {
        downloadFailed(error);
      }
    });
    action.append(button);
  }
}

function onEvent(message) {
  if (message.length > 0) showProgress(message.position / message.length);
  switch (message.kind) {
  case EventSection:
    addSectionRow(message.argument);
    break;
  case EventBlockDone:
    if (message.argument === BlockCannotWrite) {
      run.notWritten += 1;
      run.rowNotWritten = true;
    }
    break;
  case EventItem:
    addResourceRow(message.label + (run.rowNotWritten ? NotWrittenSuffix : ""), run.pending);
    run.pending = [];
    run.rowNotWritten = false;
    break;
  case EventFinished:
    run.complete = message.argument === FinishedComplete;
    run.filesWritten = message.count;
    break;
  }
}

// The worker's Blob, with the type the browser needs to show or play it.
function typedBlob(blob, name) {
  const extension = extensionOf(name);
  return blob.slice(0, blob.size, pictures[extension] || playable[extension] || "");
}

function onFile(message) {
  if (!message.blob) return;
  const file = {name: message.name, kind: message.kind, transparency: message.transparency,
                blob: typedBlob(message.blob, message.name), png: null};
  run.plain.push(file);
  run.pending.push(file);
  // The worker makes the PNG pictures of BMP images once the walk has ended.
  if (file.transparency >= 0) picturesNote.textContent = "The pictures follow once the files are extracted.";
}

function onDone(message) {
  document.documentElement.dataset.extractedMs = String(Math.round(performance.now() - run.started));
  // The files are all here: they can be downloaded while the pictures follow.
  downloadAll.disabled = run.plain.length === 0;
  switch (message.outcome) {
  case OutcomeComplete:
    if (run.notWritten === 0) {
      setStatus(StatusFinished, "Extracted " + run.filesWritten + " files.");
    } else {
      setStatus(StatusFinishedWithErrors, "Extracted " + run.filesWritten + " files, " + run.notWritten +
                " could not be written.");
    }
    break;
  case OutcomeBadVersion: setStatus(StatusBadVersion); break;
  case OutcomeCannotRead: setStatus(StatusCannotRead); break;
  default: setStatus(StatusCorrupt); break;
  }
}

function onMessage(event) {
  const message = event.data;
  switch (message.type) {
  case "ready":
    for (const option of [...codePage.options]) {
      if (!message.codePages.includes(Number(option.value))) option.remove();
    }
    if (!run) setStatus(StatusIntro);
    setState("ready");
    break;
  case "event": onEvent(message); break;
  case "file": onFile(message); break;
  case "damage": damageLine.textContent = "Why: " + message.text; break;
  case "done": onDone(message); break;
  case "png": onPng(message); break;
  case "failed": onFailed(message.text); break;
  case "finished":
    if (run) {
      document.documentElement.dataset.doneMs = String(Math.round(performance.now() - run.started));
    }
    showProgress(1);
    picturesNote.textContent = "";
    setState("done");
    break;
  }
}

// The core stopped short (it ran out of memory, or the worker could not
// start): say so, keep what came out, and start a fresh worker for the next
// project.
function onFailed(text) {
  worker.terminate();
  const waiting = conversions;
  conversions = new Map();
  for (const {reject} of waiting.values()) reject(new Error(text));
  if (run && document.documentElement.dataset.state === "working") {
    setStatus("The extraction stopped: " + text, "Files extracted before it stopped: " + run.plain.length + ".");
    setState("done");
    worker = startWorker();
  } else {
    setStatus("The page could not start its worker: " + text);
  }
}

function startWorker() {
  const started = new Worker("tarnwick-worker.js");
  started.onmessage = onMessage;
  started.onerror = (event) => {
    event.preventDefault();
    onFailed(event.message || "its script failed");
  };
  return started;
}

// A download that could not be made (the worker failed while it made a PNG).
function downloadFailed(error) {
  damageLine.textContent = "The download could not be made: " + error.message;
}

async function open(file) {
  if (!file || document.documentElement.dataset.state === "working") return;
  setState("working");
  if (run) {
    removeZipsOf(run);
    for (const element of log.querySelectorAll("img, audio")) {
      if (element.src) URL.revokeObjectURL(element.src);
      nearView.unobserve(element);
    }
    waitingPictures.clear();
    picturesToDraw.length = 0;
  }
  log.replaceChildren();
  damageLine.textContent = "";
  progress.value = progressShown = progressWanted = 0;
  run = {name: file.name, plain: [], pending: [], zips: new Map(), notWritten: 0, rowNotWritten: false, complete: false,
         filesWritten: 0, started: performance.now()};
  $("project-name").textContent = file.name;
  picturesNote.textContent = "";
  setStatus(StatusExtracting);
  worker.postMessage({type: "extract", file, codePage: Number(codePage.value)});
}

input.addEventListener("change", () => {
  const file = input.files[0];
  input.value = "";
  open(file);
});

downloadAll.addEventListener("click", async () => {
  if (!run) return;
  downloadAll.disabled = true;
  try {
    const usePng = asPng.checked;
    save((await zipFor(run.plain, usePng)).blob, baseName(run.name) + (usePng ? "-png" : "") + ".zip");
  } catch (error) {
    downloadFailed(error);
  } finally {
    downloadAll.disabled = false;
  }
});

for (const target of [drop, document.body]) {
  target.addEventListener("dragover", (event) => {
    event.preventDefault();
    drop.classList.add("over");
  });
  target.addEventListener("dragleave", () => drop.classList.remove("over"));
  target.addEventListener("drop", (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    if (!input.disabled) open(event.dataTransfer.files[0]);
  });
}

// The page's zips leave the store with it (what a closed page leaves behind
// is removed by the next page, see openZipStore).
addEventListener("pagehide", (event) => {
  if (!zipStore || event.persisted) return;
  zipStore.then((store) => {
    if (!store) return;
    return navigator.storage.getDirectory()
      .then((root) => root.getDirectoryHandle(ZipFolder))
      .then((zips) => zips.removeEntry(store.name, {recursive: true}));
  }).catch(() => {});
});

let worker = startWorker();
setState("loading");
storeOfZips();
