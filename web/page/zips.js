// The zips of the page: a zip of a run's files (stored, as fflate writes it),
// made into a file of the origin's private file system where the browser has
// one, else into memory; made once per run and set of files in the store,
// and removed with the run and with the page.
import { Zip, ZipPassThrough } from "../fflate.js";
import { filesOf } from "./files.js";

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

export function storeOfZips() {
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

// The zip of a set of files of a run (all of the project's, or a row's), with
// --png or not. A zip in the store is made once per project and downloaded
// again from there; one in memory is made for each download (keeping it would
// keep its bytes in memory).
export function zipFor(run, files, usePng) {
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
export function removeZipsOf(old) {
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

// The page's zips leave the store with it (what a closed page leaves behind
// is removed by the next page, see openZipStore).
export function removeZipsWithPage() {
  addEventListener("pagehide", (event) => {
    if (!zipStore || event.persisted) return;
    zipStore.then((store) => {
      if (!store) return;
      return navigator.storage.getDirectory()
        .then((root) => root.getDirectoryHandle(ZipFolder))
        .then((zips) => zips.removeEntry(store.name, {recursive: true}));
    }).catch(() => {});
  });
}
