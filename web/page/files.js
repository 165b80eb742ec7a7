// The files of a walk as the page keeps them: {name, label (of the resource),
// sound, transparency (a BMP image's, for its PNG; -1 for any other file),
// blob, png (the promise of its PNG once asked)}; their names, saving one, and
// the PNG file `tarnwick --png` writes for one.
import { core } from "./core-worker.js";

export const playable = {wav: "audio/wav", mp3: "audio/mpeg", ogg: "audio/ogg"};
export const pictures = {png: "image/png", bmp: "image/bmp", ico: "image/x-icon"};

export function extensionOf(name) {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

function stemOf(name) {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? name : name.slice(0, dot);
}

// The name of a zip made for files of this name.
export function baseName(name) {
  const stem = stemOf(name);
  return stem === "" ? "project" : stem;
}

// A file of the worker's "file" message, its Blob with the type the browser
// needs to show or play it.
export function fileOf(message) {
  const extension = extensionOf(message.name);
  const type = pictures[extension] || playable[extension] || "";
  return {name: message.name, label: message.label, sound: message.sound, transparency: message.transparency,
          blob: message.blob.slice(0, message.blob.size, type), png: null};
}

export function save(blob, name) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// The PNG file `tarnwick --png` writes for an image file of the walk: for a
// BMP image, made by the worker with the transparency the walk reported (and
// kept once made, unless keep is false); the BMP itself, under its name,
// when it does not convert, as the tool keeps it. Every other file is the
// same with --png.
export function pngOf(file, keep = true) {
  if (file.transparency < 0) return Promise.resolve(file);
  if (file.png) return file.png;
  const made = core.png(file.blob, file.transparency)
    .then((png) => (png ? {name: stemOf(file.name) + ".png", blob: png} : file));
  if (keep) {
    file.png = made;
    made.catch(() => { file.png = null; });  // asked again next time
  }
  return made;
}

// The files of a zip, with --png or not: promises for the zip to take one
// at a time, so that no more than one conversion waits at once. The PNG
// files made for a zip only are not kept (they are in the zip, and the
// browser would hold them all: 220 MB for the 7.0 benchmark project).
export function* filesOf(set, usePng) {
  for (const file of set) yield usePng ? pngOf(file, false) : file;
}
