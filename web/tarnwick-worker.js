// The worker that runs the core's walk for the page, off the page's thread.
//
// The page sends {type: "extract", file, codePage, store} (store: a folder
// of the origin's private file system for the output files, or null); the
// worker answers with
// "event" (each walk event, with the read position), "file" (each output
// file, taken out of the in-memory file system as soon as the walk wrote it,
// with the transparency a BMP image's PNG gets: a Blob, or its place in a
// segment of the store), "segment" (a segment of the store the walk is done
// with: its name and file handle), "damage" (why a
// walk ended as damaged), "done" (the walk's outcome) and "finished". The
// walk makes the files `tarnwick` writes. The page asks for the PNG of a BMP
// image (`tarnwick --png`'s file) only when it needs one: {type: "png", id,
// blob, transparency} is answered with {type: "png", id, blob} (null when
// the BMP does not convert: the tool then keeps it as stored) or
// {type: "png", id, error}. Requests are served one at a time, in order.
"use strict";

importScripts("tarnwick-core.js");

const ProjectMagic = 1234321;
// How a walk ended (tarnwick_web.cpp): bad version, cannot read, corrupt.
const OutcomeBadVersion = 1, OutcomeCannotRead = 2, OutcomeCorrupt = 3;
const LargestProject = 0xFFFFFFFF;
// The user's file is read into the module's memory in pieces of this size,
// through one buffer used again for every piece.
const ReadPiece = 1 << 20;

let core = null;

// Each output file goes to the page as soon as the walk has written it:
// where the page gave a store (a folder of the origin's private file
// system), as its place in a segment of the store ({segment, offset, size});
// else as a Blob.
function takeFile(folder, name, kind, index, subImage, result, transparency) {
  const path = folder + "/" + name;
  let blob = null, stored = null;
  try {
    const node = core.FS.lookupPath(path).node;
    if (node.stored) {
      stored = {segment: node.stored.segment.index, offset: node.stored.offset, size: node.usedBytes};
      node.stored.segment.writer = null;
    } else {
      blob = new Blob(node.pieces || [node.contents ? node.contents.subarray(0, node.usedBytes) : new Uint8Array(0)]);
    }
    node.pieces = null;
    node.stored = null;
    core.FS.unlink(path);
  } catch (error) {
    // No file: it could not be written (result 2, BlockCannotWrite).
  }
  postMessage({type: "file", name, kind, index, subImage, result, transparency, blob, stored});
  if (stored) segments.fileTaken();
}

// The output files kept on disk. The walk is one synchronous call, and a
// file of the store can be written synchronously only through an access
// handle opened before (asynchronously): so a few files (segments) are
// opened before the walk, and the output files are written one after
// another into the current segment. A File the page gets for a file of the
// store cannot be read once the file has changed since, so the page gets a
// segment once no more is written to it: when it holds SegmentSize bytes or
// more (the walk goes on in the next segment), and at the walk's end. The
// last segment opened takes whatever follows. Where there is no store, or
// writing to it fails (no space), the files are Blobs in memory as pieces.
const SegmentSize = 16 << 20;
const segments = {
  open: [],      // {index, name, handle, access, size, writer}, the first being written
  count: 0,
  failed: false,

  // Opens enough segments for a project of projectSize bytes (its files
  // take about twice its size) in folder, or none (memory) when folder is
  // null or cannot be written.
  async start(folder, projectSize) {
    this.open = [];
    this.failed = !folder;
    if (!folder) return;
    const wanted = Math.min(64, 2 + Math.ceil(2 * projectSize / SegmentSize));
    let name = null;
    try {
      for (let i = 0; i < wanted; ++i) {
        const index = ++this.count;
        name = `files-${index}.bin`;
        const handle = await folder.getFileHandle(name, {create: true});
        this.open.push({index, name, handle, access: await handle.createSyncAccessHandle(), size: 0});
        name = null;
      }
    } catch (error) {
      console.warn(`the files are kept in memory: ${error}`);
      if (name) folder.removeEntry(name).catch(() => {});
      this.end(folder);
      this.failed = true;
    }
  },

  current() {
    return this.failed || this.open.length === 0 ? null : this.open[0];
  },

  // A segment the walk is done with, closed and given to the page.
  seal(segment) {
    segment.access.flush();
    segment.access.close();
    postMessage({type: "segment", index: segment.index, name: segment.name, handle: segment.handle});
  },

  fileTaken() {
    const segment = this.open[0];
    if (segment && !segment.writer && this.open.length > 1 && segment.size >= SegmentSize) this.seal(this.open.shift());
  },

  // After the walk: the segment in use sealed, those not used removed.
  end(folder) {
    const current = this.open.shift();
    if (current && current.size > 0) this.seal(current);
    else if (current) this.open.unshift(current);
    for (const unused of this.open) {
      try { unused.access.close(); } catch { /* closed */ }
      folder.removeEntry(unused.name).catch(() => {});
    }
    this.open = [];
  },
};

// The in-memory file system keeps a file in one buffer that it enlarges,
// copying, while the file is written: each output file would cost several
// times its size in memory. The files of the output folder go to the store
// as they are written instead (see segments), or where there is none keep
// their pieces as they are written and become a Blob at once.
function keepOutputInPieces(outputFolder) {
  const memfs = core.FS.filesystems.MEMFS;
  const fileStream = memfs.ops_table.file.stream;
  const writeWhole = fileStream.write;
  // The bytes written so far of a stored file, back in memory.
  const readBack = (node) => {
    const bytes = new Uint8Array(node.usedBytes);
    node.stored.segment.access.read(bytes, {at: node.stored.offset});
    if (node.stored.segment.writer === node) node.stored.segment.writer = null;
    node.stored = null;
    return bytes;
  };
  const stillThere = (node) => {
    try {
      return core.FS.lookupNode(node.parent, node.name) === node;
    } catch {
      return false;
    }
  };
  fileStream.write = function (stream, buffer, offset, length, position, canOwn) {
    const node = stream.node;
    const inOrder = node.parent === outputFolder.node && position === node.usedBytes;
    const segment = segments.current();
    // One file at a time is written to a segment, each after the last: a
    // file begun while another is being written (not yet taken, and still
    // there) is kept in memory.
    if (segment && segment.writer && segment.writer !== node && !stillThere(segment.writer)) segment.writer = null;
    if (inOrder && segment && (node.stored || (node.usedBytes === 0 && !segment.writer)) && length > 0) {
      if (!node.stored) {
        node.stored = {segment, offset: segment.size};
        segment.writer = node;
      }
      if (node.stored.segment === segment) {
        try {
          let done = 0;
          while (done < length) {
            done += segment.access.write(buffer.subarray(offset + done, offset + length),
                                         {at: segment.size + done});
          }
          segment.size += length;
          node.usedBytes += length;
          node.timestamp = Date.now();
          return length;
        } catch (error) {
          // The store cannot take more: this file and the next ones in memory.
          console.warn(`the files are kept in memory from here on: ${error}`);
          segments.failed = true;
        }
      }
    }
    if (node.stored) {
      const bytes = readBack(node);
      if (inOrder) node.pieces = [new Blob([bytes])];
      else node.contents = bytes;
    }
    if (inOrder && (node.pieces || node.usedBytes === 0)) {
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

async function start() {
  core = await createTarnwickCore({
    print: () => {},
    printErr: (text) => console.warn(text),
  });
  let folderNumber = 0;
  let currentFolder = "";
  const outputFolder = {node: null};
  keepOutputInPieces(outputFolder);
  core.onWalkEvent = (kind, argument, count, label, position, length) =>
    postMessage({type: "event", kind, argument, count, label, position, length});
  core.onWalkFile = (name, kind, index, subImage, result, transparency) =>
    takeFile(currentFolder, name, kind, index, subImage, result, transparency);
  core.onWalkDamage = (text) => postMessage({type: "damage", text});

  const usable = [];
  for (const page of [1252, 1250, 1251, 1253, 1254, 1257, 932, 936, 949, 950]) {
    if (core._tarnwickCodePageUsable(page)) usable.push(page);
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

  // The walk over the user's file. A file that is neither a project of a
  // version the core reads nor a program (a compiled game, or a program the
  // core names as no game) is refused on its first 8 bytes, which are all it
  // reads of it then (as the command-line tool does).
  async function walk(file, codePage, store) {
    const length = declaredVersion(file) !== 0 || startsAsProgram(file) ? file.size : Math.min(file.size, 8);
    // Lengths in the format are 32-bit: a project of 4 GiB or more is refused
    // whole, as damaged, as the command-line tool refuses it.
    if (length > LargestProject) return OutcomeCorrupt;
    const address = core._tarnwickProjectBuffer(length) >>> 0;
    if (address === 0) throw new Error(`there is no memory for the project (${length} bytes)`);
    let read;
    try {
      read = await readInto(file, address, length);
    } catch (error) {
      core._tarnwickDropProjectBuffer(address);
      console.warn(`${file.name}: ${error}`);
      return OutcomeCannotRead;
    }
    // A file refused on its first bytes makes no files.
    await segments.start(length > 8 ? store : null, length);
    const folder = "/out" + (++folderNumber);
    core.FS.mkdir(folder);
    currentFolder = folder;
    outputFolder.node = core.FS.lookupPath(folder).node;
    try {
      return core.ccall("tarnwickExtract", "number", ["number", "number", "string", "number", "number"],
                        [address, read, folder, 0, codePage]);
    } finally {
      for (const left of core.FS.readdir(folder)) {
        if (left !== "." && left !== "..") core.FS.unlink(folder + "/" + left);
      }
      core.FS.rmdir(folder);
      segments.end(store);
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
    const address = core._tarnwickProjectBuffer(bmp.size) >>> 0;
    if (address === 0) throw new Error(`there is no memory for an image of ${bmp.size} bytes`);
    let read;
    try {
      read = await readInto(bmp, address, bmp.size);
    } catch (error) {
      core._tarnwickDropProjectBuffer(address);
      throw error;
    }
    // The buffer is the conversion's from here on: it frees it.
    const result = core._tarnwickConvertBmp(address, read, transparency);
    if (result !== 0) return null;
    try {
      const png = core._tarnwickConvertedPng() >>> 0;
      return new Blob([core.HEAPU8.subarray(png, png + core._tarnwickConvertedPngSize())], {type: "image/png"});
    } finally {
      core._tarnwickDropConvertedPng();
    }
  }

  async function extract(request) {
    try {
      postMessage({type: "done", outcome: await walk(request.file, request.codePage, request.store)});
    } catch (error) {
      postMessage({type: "failed", text: String(error)});
    } finally {
      postMessage({type: "finished"});
    }
  }

  async function convert(request) {
    try {
      postMessage({type: "png", id: request.id, blob: await pngOf(request.blob, request.transparency)});
    } catch (error) {
      postMessage({type: "png", id: request.id, error: String(error)});
    }
  }

  // One request at a time: a conversion asked for while a walk runs waits
  // for its end, and the module's memory holds one project or one image.
  let queue = Promise.resolve();
  onmessage = (message) => {
    const request = message.data;
    const serve = request.type === "extract" ? extract : request.type === "png" ? convert : null;
    if (serve) queue = queue.then(() => serve(request));
  };
  postMessage({type: "ready", codePages: usable});
}

start().catch((error) => postMessage({type: "failed", text: String(error)}));
