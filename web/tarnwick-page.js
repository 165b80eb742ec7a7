// Tarnwick's web page: opens a project (file picker or drop), has the worker
// (tarnwick-worker.js) walk it with the core compiled to WebAssembly, and
// shows the walk as the window does: a header row per section, a row per
// resource, the two status lines, all in the core's words. Every sprite
// sub-image and background gets a thumbnail, every sound the browser can play
// a play control; each row can be downloaded, and "Download all" makes one
// zip of the files `tarnwick` writes (or, with the check box, those of
// `tarnwick --png`). Nothing leaves the page: the files are kept as Blobs,
// the zip is made here (fflate) and kept on disk in the origin's private file
// system where the browser has one.
//
// The images of 5.3a, 6.x and 7.0 projects are BMP files. Their PNG files
// (`tarnwick --png`'s, with the transparency of their resource) are made by
// the worker one at a time when the page needs one: for a picture that comes
// into view, and for a download with the check box ticked.
//
// The page's modules, by concern (page/): status.js (status lines, progress,
// the page's state), core-worker.js (the worker protocol), files.js (the
// walk's files, their PNG), zips.js (the zips and their store), thumbnails.js,
// rows.js (the log), open.js (open and drop, "Download all").
import { startPage } from "./page/open.js";

startPage();
