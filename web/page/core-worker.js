// The page's side of the worker protocol (tarnwick-worker.js): every request
// is a promise that settles, whatever happens to the worker.
//
// The worker takes requests from the moment it is made (those that come
// before its module is ready wait there). A worker that fails (its script
// throws, a message cannot be read, or its module stops short and it says
// "failed") is ended, everything asked of it is rejected with the failure,
// and another worker takes its place: at once when the failed one had been
// ready, else when it is next asked for something (a worker that cannot start
// is not made again and again).
export class WorkerFailure extends Error {}

export class CoreWorker {
  #script;
  #worker = null;
  #ready = false;
  #pending = new Map();  // id -> {resolve, reject, onMessage}
  #lastId = 0;
  // Called with the "ready" message of every worker made: {codePages, texts}.
  onReady = () => {};
  // Called with a WorkerFailure and {asked, started}: whether anything was
  // asked of the failed worker, and whether it had been ready.
  onFailure = () => {};

  constructor(script) {
    this.#script = script;
  }

  start() {
    if (!this.#worker) this.#worker = this.#make();
  }

  // The walk over file: onMessage hears each "row", "progress", "file",
  // "lost", "damage" and "status" of it. Settles once the walk is done.
  extract(file, codePage, onMessage) {
    return this.#ask({type: "extract", file, codePage}, onMessage);
  }

  // The PNG of a BMP image (a Blob), or null when it does not convert.
  png(blob, transparency) {
    return this.#ask({type: "png", blob, transparency});
  }

  #ask(request, onMessage = null) {
    this.start();
    const id = ++this.#lastId;
    return new Promise((resolve, reject) => {
      this.#pending.set(id, {resolve, reject, onMessage});
      this.#worker.postMessage({...request, id});
    });
  }

  #make() {
    const worker = new Worker(this.#script);
    worker.onmessage = (event) => this.#receive(worker, event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      this.#fail(worker, event.message || "its script failed");
    };
    worker.onmessageerror = () => this.#fail(worker, "a message from it could not be read");
    return worker;
  }

  #receive(worker, message) {
    if (worker !== this.#worker) return;
    if (message.type === "ready") {
      this.#ready = true;
      this.onReady(message);
      return;
    }
    if (message.type === "failed") {
      this.#fail(worker, message.text);
      return;
    }
    const waiting = this.#pending.get(message.id);
    if (!waiting) return;
    if (message.type === "done" || message.type === "png") {
      this.#pending.delete(message.id);
      if (message.error) waiting.reject(new Error(message.error));
      else waiting.resolve(message.blob ?? null);
    } else {
      waiting.onMessage?.(message);
    }
  }

  #fail(worker, text) {
    if (worker !== this.#worker) return;
    worker.terminate();
    const wasReady = this.#ready;
    this.#worker = null;
    this.#ready = false;
    const failure = new WorkerFailure(text);
    const waiting = [...this.#pending.values()];
    this.#pending.clear();
    for (const {reject} of waiting) reject(failure);
    if (wasReady) this.start();
    this.onFailure(failure, {asked: waiting.length > 0, started: wasReady});
  }
}

// The page's one worker.
export const core = new CoreWorker("tarnwick-worker.js");
