// What the page says of itself: the status lines (the core's words, as the
// window shows them), the lines below them that say why, the progress bar,
// the note about the pictures, and the state of the page (the html element's
// data-state: loading, ready, working, done) with the controls it allows.
const $ = (id) => document.getElementById(id);
const input = $("project");
const codePage = $("codepage");
const statusLine = $("status");
const whyLines = $("damage");
const progress = $("progress");
const downloadAll = $("download-all");
const picturesNote = $("pictures");

let progressShown = 0, progressWanted = 0, progressFrame = 0;

// The status, one line or two.
export function setStatus(lines) {
  statusLine.textContent = lines.join("\n");
}

// A line below the status that says why (a walk's damage, a file the page
// could not keep, a download that could not be made).
export function addWhy(text) {
  whyLines.textContent = whyLines.textContent ? whyLines.textContent + "\n" + text : text;
}

export function clearWhy() {
  whyLines.textContent = "";
}

export function setNote(text) {
  picturesNote.textContent = text;
}

// The progress bar, drawn at most once a frame.
export function showProgress(fraction) {
  progressWanted = fraction;
  if (progressFrame) return;
  progressFrame = requestAnimationFrame(() => {
    progressFrame = 0;
    if (progressWanted !== progressShown) progress.value = progressShown = progressWanted;
  });
}

export function resetProgress() {
  progress.value = progressShown = progressWanted = 0;
}

export function pageState() {
  return document.documentElement.dataset.state;
}

// A project can be given at any moment but while one is extracted.
export function setState(state) {
  document.documentElement.dataset.state = state;
  input.disabled = state === "working";
  codePage.disabled = state === "working";
}

export function enableDownloadAll(enabled) {
  downloadAll.disabled = !enabled;
}

// The code pages the core can read names in: the others leave the choice.
export function keepCodePages(usable) {
  for (const option of [...codePage.options]) {
    if (!usable.includes(Number(option.value))) option.remove();
  }
}

export function chosenCodePage() {
  return Number(codePage.value);
}
