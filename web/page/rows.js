// The log: a header row per section and a row per resource, as the core
// words them, each resource row with its files (a picture of every image, a
// play control for every sound the browser can play, the name of any other
// file) and a button that downloads them.
import { baseName, extensionOf, pictures, playable, pngOf, save } from "./files.js";
import { forgetPictures, picture } from "./thumbnails.js";
import { addWhy } from "./status.js";
import { zipFor } from "./zips.js";

const log = document.getElementById("log").tBodies[0];
const asPng = document.getElementById("as-png");

function fileView(file) {
  const extension = extensionOf(file.name);
  if (!file.sound && pictures[extension]) return picture(file);
  if (file.sound && playable[extension]) {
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

// A download that could not be made (the worker failed while it made a PNG,
// or the zip could not be written).
export function downloadFailed(error) {
  addWhy("The download could not be made: " + error.message);
}

export function addSectionRow(text) {
  const row = log.insertRow();
  row.className = "section";
  const cell = row.insertCell();
  cell.colSpan = 3;
  cell.textContent = text;
}

// The row of a resource of run, with its files.
export function addResourceRow(run, text, files) {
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
  if (files.length === 0) return;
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
        save((await zipFor(run, files, asPng.checked)).blob, baseName(files[0].name) + ".zip");
      }
    } catch (error) {
      downloadFailed(error);
    }
  });
  action.append(button);
}

// Every row gone, with the pictures and players in them.
export function clearRows() {
  forgetPictures(log.querySelectorAll("img, audio"));
  log.replaceChildren();
}
