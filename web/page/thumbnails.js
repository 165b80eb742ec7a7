// Thumbnails. A picture is decoded only once its row comes near the view,
// one picture at a time, and an image larger than a thumbnail is drawn
// reduced into a small PNG which the page then shows: the page never holds
// the decoded pixels of every large image at once (a 7.0 background of
// 1,600 x 1,200 is 7.5 MB decoded), only of the one being reduced. A BMP
// image is shown as its PNG (`tarnwick --png`'s, with its transparency).
import { pngOf } from "./files.js";
import { setNote } from "./status.js";

const ThumbnailSide = 64;
const waitingPictures = new Map();  // img -> file, until the row is near the view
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
        blob = (await pngOf(file)).blob;
      } catch (error) {
        // The worker failed: the picture says so, and the next is drawn.
        image.title = `${file.name}: no picture (${error.message})`;
        setNote(`A picture could not be made: ${error.message}`);
        continue;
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

// The picture of an image file, drawn once it comes near the view.
export function picture(file) {
  const image = document.createElement("img");
  image.alt = file.name;
  image.title = file.name;
  waitingPictures.set(image, file);
  nearView.observe(image);
  return image;
}

// The pictures (and players) among elements, forgotten and their object URLs
// revoked.
export function forgetPictures(elements) {
  for (const element of elements) {
    if (element.src) URL.revokeObjectURL(element.src);
    nearView.unobserve(element);
  }
  waitingPictures.clear();
  picturesToDraw.length = 0;
}
