// The worker that runs the core's walk for the page, off the page's thread.
//
// Every request carries an id, and every answer the id of its request. The
// page sends {type: "extract", id, file, codePage}; the worker answers with
// "row" (a header or resource row, as the window shows it, with the read
// position), "progress" (the read position), "file" (each output file as a
// Blob, taken out of the in-memory file system as soon as the walk wrote it,
// with the label of its resource, whether it is a sound and the transparency
// a BMP image's PNG gets),
// "lost" (a file the walk wrote that could not be taken: the walk shows it as
// not written), "damage" (why a walk ended as damaged), "status" (the status
// lines) and "done". The rows and status lines are the core's (the page holds
// no text or rule of its own for them). The walk makes the files `tarnwick`
// writes. The page asks for the PNG of a BMP image (`tarnwick --png`'s file)
// only when it needs one: {type: "png", id, blob, transparency} is answered
// with {type: "png", id, blob} (null when the BMP does not convert: the tool
// then keeps it as stored) or {type: "png", id, error}.
//
// Requests are served one at a time, in order, from the first moment: those
// that come while the module is still being made wait for it. Once it is
// made the worker says {type: "ready", codePages, texts}. When the module
// fails (it could not be made, or stopped short inside a call: out of memory,
// a trap) the worker says {type: "failed", text} and serves nothing more; the
// page then starts another worker.
"use strict";

importScripts("tarnwick-core.js");

const ProjectMagic = 1234321;
const LargestProject = 0xFFFFFFFF;
// The user's file is read into the module's memory in pieces of this size,
// through one buffer used again for every piece.
const ReadPiece = 1 << 20;

let core = null;
// The extract request being served: every answer of the walk carries its id.
let walkId = 0;
let folderNumber = 0;
let currentFolder = "";
const outputFolder = {node: null};

// A failure of the module: the worker cannot go on after it.
class ModuleFailure extends Error {}

// Each output file becomes a Blob here, and only the Blob goes to the page.
// Answers whether the file was taken; one that was not is "lost", with why.
function takeFile(name, label, sound, transparency) {
  const path = currentFolder + "/" + name;
  let blob;
  try {
    const node = core.FS.lookupPath(path).node;
    blob = new Blob(node.pieces || [node.contents ? node.contents.subarray(0, node.usedBytes) : new Uint8Array(0)]);
    node.pieces = null;
    core.FS.unlink(path);
  } catch (error) {
    postMessage({type: "lost", id: walkId, name, text: String(error)});
    return false;
  }
  postMessage({type: "file", id: walkId, name, label, sound, transparency, blob});
  return true;
}

// The in-memory file system keeps a file in one buffer that it enlarges,
// copying, while the file is written: each output file would cost several
// times its size in memory. The files of the output folder keep their
// pieces as they are written instead, and become a Blob at once.
function keepOutputInPieces() {
  const memfs = core.FS.filesystems.MEMFS;
  const fileStream = memfs.ops_table.file.stream;
  const writeWhole = fileStream.write;
  fileStream.write = function (stream, buffer, offset, length, position, canOwn) {
    const node = stream.node;
    if (node.parent === outputFolder.node && (node.pieces || node.usedBytes === 0) &&
        position === node.usedBytes) {
      if (!node.pieces) node.pieces = [];
      // Straight from the module's memory into the browser's Blob storage.
      node.pieces.push(new Blob([buffer.subarray(offset, offset + length)]));
      node.usedBytes += length;
      node.timestamp = Date.now();
      return length;
    }
    if (node.pieces) {
      // Written out of order: back to one buffer, as the file system keeps it.
      node.contents = new Uint8Array(new FileReaderSync().readAsArrayBuffer(new Blob(node.pieces)));
      node.pieces = null;
    }
    return writeWhole.call(this, stream, buffer, offset, length, position, canOwn);
  };
}

// The core's status text of that name (tarnwick_web.cpp, tarnwickStatusText).
const statusText = (name) => core.ccall("tarnwickStatusText", "string", ["string"], [name]);

async function start() {
  core = await createTarnwickCore({
    print: () => {},
    printErr: (text) => console.warn(text),
  });
  keepOutputInPieces();
  core.onWalkRow = (header, text, position, length) =>
    postMessage({type: "row", id: walkId, header, text, position, length});
  core.onWalkProgress = (position, length) => postMessage({type: "progress", id: walkId, position, length});
  core.onWalkStatus = (first, second) =>
    postMessage({type: "status", id: walkId, lines: second ? [first, second] : [first]});
  core.onWalkFile = takeFile;
  core.onWalkDamage = (text) => postMessage({type: "damage", id: walkId, text});

  const codePages = [1252, 1250, 1251, 1253, 1254, 1257, 932, 936, 949, 950]
    .filter((page) => core._tarnwickCodePageUsable(page));
  const texts = {intro: statusText("intro"), extracting: statusText("extracting")};
  postMessage({type: "ready", codePages, texts});
}

// A call into the module. What it throws (out of memory, a trap) leaves the
// module as it was at that moment: a ModuleFailure.
function inModule(call) {
  try {
    return call();
  } catch (error) {
    throw new ModuleFailure(String(error));
  }
}

// A file (the user's project, or a BMP image to convert) read into the
// module's memory at address, at most length bytes: a byte stream read into
// a buffer of the worker's own, the same for every piece of every file, so
// that reading leaves no garbage behind (a new buffer for every piece, or
// for every image, would stay in memory until the worker's collector ran).
// Answers how many bytes were read.
let readBuffer = null;
async function readInto(file, address, length) {
  const reader = file.stream().getReader({mode: "byob"});
  let piece = readBuffer || new ArrayBuffer(ReadPiece);
  readBuffer = null;
  let done = 0;
  try {
    while (done < length) {
      const wanted = Math.min(piece.byteLength, length - done);
      const {value, done: ended} = await reader.read(new Uint8Array(piece, 0, wanted));
      if (value) piece = value.buffer;
      if (ended || !value) break;
      core.HEAPU8.set(value, address + done);
      done += value.length;
    }
  } finally {
    reader.cancel().catch(() => {});
    // Kept unless a failed read left it with the stream (detached).
    if (piece.byteLength === ReadPiece) readBuffer = piece;
  }
  return done;
}

const showStatus = (name) => postMessage({type: "status", id: walkId, lines: [statusText(name)]});

// The walk over the user's file. A file that is neither a project of a
// version the core reads nor a program (a compiled game, or a program the
// core names as no game) is refused on its first 8 bytes, which are all it
// reads of it then (as the command-line tool does).
async function walk(file, codePage) {
  const length = declaredVersion(file) !== 0 || startsAsProgram(file) ? file.size : Math.min(file.size, 8);
  // Lengths in the format are 32-bit: a project of 4 GiB or more is refused
  // whole, as damaged, as the command-line tool refuses it.
  if (length > LargestProject) return showStatus("corrupt");
  const address = inModule(() => core._tarnwickProjectBuffer(length) >>> 0);
  if (address === 0) throw new ModuleFailure(`there is no memory for the project (${length} bytes)`);
  let read;
  try {
    read = await readInto(file, address, length);
  } catch (error) {
    core._tarnwickDropProjectBuffer(address);
    console.warn(`${file.name}: ${error}`);
    return showStatus("cannotRead");
  }
  const folder = "/out" + (++folderNumber);
  core.FS.mkdir(folder);
  currentFolder = folder;
  outputFolder.node = core.FS.lookupPath(folder).node;
  try {
    inModule(() => core.ccall("tarnwickExtract", null, ["number", "number", "string", "number", "number"],
                              [address, read, folder, 0, codePage]));
  } finally {
    for (const left of core.FS.readdir(folder)) {
      if (left !== "." && left !== "..") core.FS.unlink(folder + "/" + left);
    }
    core.FS.rmdir(folder);
  }
}

// Whether the file starts as a Windows program ("MZ"), as compiled games do.
function startsAsProgram(file) {
  if (file.size < 2) return false;
  const start = new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(0, 2)));
  return start[0] === 0x4d && start[1] === 0x5a;
}

// The version the project declares (after its magic) if the core reads it, or 0.
function declaredVersion(file) {
  if (file.size < 8) return 0;
  const header = new DataView(new FileReaderSync().readAsArrayBuffer(file.slice(0, 8)));
  if (header.getInt32(0, true) !== ProjectMagic) return 0;
  const version = header.getInt32(4, true);
  return [530, 600, 701, 800, 810].includes(version) ? version : 0;
}

// The PNG `tarnwick --png` writes for a BMP image (a Blob), made with the
// transparency the walk reported for it; null when the BMP does not
// convert. The BMP is read into the module's memory as the project is.
async function pngOf(bmp, transparency) {
  const address = inModule(() => core._tarnwickProjectBuffer(bmp.size) >>> 0);
  if (address === 0) throw new Error(`there is no memory for an image of ${bmp.size} bytes`);
  let read;
  try {
    read = await readInto(bmp, address, bmp.size);
  } catch (error) {
    core._tarnwickDropProjectBuffer(address);
    throw error;
  }
  // The buffer is the conversion's from here on: it frees it.
  const result = inModule(() => core._tarnwickConvertBmp(address, read, transparency));
  if (result !== 0) return null;
  return inModule(() => {
    try {
      const png = core._tarnwickConvertedPng() >>> 0;
      return new Blob([core.HEAPU8.subarray(png, png + core._tarnwickConvertedPngSize())], {type: "image/png"});
    } finally {
      core._tarnwickDropConvertedPng();
    }
  });
}

async function extract(request) {
  walkId = request.id;
  try {
    await walk(request.file, request.codePage);
    postMessage({type: "done", id: request.id});
  } finally {
    walkId = 0;
  }
}

async function convert(request) {
  let blob;
  try {
    blob = await pngOf(request.blob, request.transparency);
  } catch (error) {
    if (error instanceof ModuleFailure) throw error;
    postMessage({type: "png", id: request.id, error: String(error)});
    return;
  }
  postMessage({type: "png", id: request.id, blob});
}

// After a failure nothing more is served: the page replaces this worker.
let failed = false;
function fail(error) {
  if (failed) return;
  failed = true;
  postMessage({type: "failed", text: error instanceof ModuleFailure ? error.message : String(error)});
}

// Every request waits for the module, then for the request before it.
const serve = {extract, png: convert};
let queue = start().catch(fail);
onmessage = (message) => {
  const request = message.data;
  const serveIt = serve[request.type];
  if (serveIt) queue = queue.then(() => (failed ? undefined : serveIt(request))).catch(fail);
};
