// The interface of img.js: the two programs, each run as the command line
// runs it, with bytes for standard input. The bundle puts this after the
// programs' factories (`factories`) and their WebAssembly (`wasmBase64`), and
// hands its `api` to the page, a Worker or Node.

function decodeBase64(text) {
  if (typeof Buffer === 'function') return new Uint8Array(Buffer.from(text, 'base64'));
  const chars = atob(text);
  const bytes = new Uint8Array(chars.length);
  for (let i = 0; i < chars.length; ++i) bytes[i] = chars.charCodeAt(i);
  return bytes;
}

// Compiled once; every run gets an instance, and so a fresh program state,
// of its own. A compile that failed (short of memory, say) is tried again by
// the next run.
const compiled = {};
function compiledProgram(name) {
  if (!compiled[name]) {
    compiled[name] = WebAssembly.compile(decodeBase64(wasmBase64[name])).catch((e) => {
      delete compiled[name];
      throw e;
    });
  }
  return compiled[name];
}

// Output kept in one buffer that doubles when full: each byte is copied
// once more at most, where a list of pieces joined at the end would copy
// every byte twice.
function makeSink(expected) {
  return {bytes: new Uint8Array(expected), size: 0};
}

function append(sink, heap, offset, length) {
  if (sink.size + length > sink.bytes.length) {
    const grown = new Uint8Array(Math.max(sink.bytes.length * 2, sink.size + length));
    grown.set(sink.bytes.subarray(0, sink.size));
    sink.bytes = grown;
  }
  sink.bytes.set(new Uint8Array(heap.buffer, heap.byteOffset + offset, length), sink.size);
  sink.size += length;
}

// What was written; copied out where it is much less than the room made for
// it, so that a run that stops early does not hold on to that room.
function taken(sink) {
  if (sink.size * 2 < sink.bytes.length) return sink.bytes.slice(0, sink.size);
  return sink.bytes.subarray(0, sink.size);
}

// Room for what a run most likely writes, so that the output is seldom
// copied to grow: img_convert writes three bytes a pixel for every byte it
// reads; pnm_to_img one byte a pixel, a third of a raw PPM (and a colormap
// and chunk headers, well within the slack), and no more than it reads of
// any other PNM.
function expectedOutput(name, bytes) {
  if (name === 'img_convert') return 3 * bytes.length + 4096;
  const rawPpm = bytes[0] === 0x50 && bytes[1] === 0x36;
  return Math.ceil(bytes.length / (rawPpm ? 3 : 1)) + 4096;
}

// A character device whose reads come from bytes and whose writes are kept.
// Whole blocks are copied: the runtime's own standard streams call a function
// for every byte.
function streamDevice(input, sink) {
  let position = 0;
  return {
    read(stream, heap, offset, length) {
      const count = Math.min(length, input.length - position);
      new Uint8Array(heap.buffer, heap.byteOffset + offset, count).set(
        input.subarray(position, position + count));
      position += count;
      return count;
    },
    write(stream, heap, offset, length) {
      append(sink, heap, offset, length);
      return length;
    },
  };
}

// Descriptors 0, 1 and 2 of a fresh instance, on devices of our own.
function attachStandardStreams(FS, input, out, err) {
  FS.init();
  for (const fd of [0, 1, 2]) FS.close(FS.getStream(fd));
  const devices = [streamDevice(input, null), streamDevice(new Uint8Array(0), out),
                   streamDevice(new Uint8Array(0), err)];
  const names = ['stdin', 'stdout', 'stderr'];
  const modes = [0, 1, 1]; // O_RDONLY, O_WRONLY
  devices.forEach((device, fd) => {
    const id = FS.makedev(64, fd);
    FS.registerDevice(id, device);
    const path = '/dev/img_' + names[fd];
    FS.mkdev(path, id);
    const stream = FS.open(path, modes[fd]);
    if (stream.fd !== fd) throw new Error('standard stream ' + fd + ' opened as ' + stream.fd);
  });
}

// The options of each program that take the next argument as their value
// (besides -o, which is refused), so that the value is not taken for an
// operand.
const valueOptions = {img_convert: [], pnm_to_img: ['--colors']};

// Why img.js cannot run a program with these arguments, or null when it can.
// A run here has standard input and output and no files: an operand (a file
// to read) or -o (a file to write) in any form is refused before the run.
// '-' names standard input and stays. Everything else goes to the program,
// which answers for it as the command line does (an unknown option is its
// usage error).
function refusedArgument(name, args) {
  let optionsEnded = false;
  for (let i = 0; i < args.length; ++i) {
    const arg = args[i];
    const quoted = JSON.stringify(arg);
    if (arg === '-') continue;
    if (optionsEnded || !arg.startsWith('-'))
      return `the operand ${quoted}: a run of img.js reads its bytes, not a file`;
    if (arg === '--') {
      optionsEnded = true;
    } else if (arg.startsWith('-o') || arg === '--output' || arg.startsWith('--output=')) {
      return `${quoted}: a run of img.js gives its output back, it writes no file`;
    } else if (valueOptions[name].includes(arg)) {
      ++i;
    }
  }
  return null;
}

function checkArguments(name, args) {
  if (!Array.isArray(args) || !args.every((arg) => typeof arg === 'string'))
    throw new TypeError('args must be an array of strings');
  const why = refusedArgument(name, args);
  if (why !== null) throw new Error(`img.js: ${name} cannot take ${why}`);
}

async function runProgram(name, bytes, args) {
  if (!(bytes instanceof Uint8Array)) throw new TypeError('bytes must be a Uint8Array');
  checkArguments(name, args);
  const module = await compiledProgram(name);
  const out = makeSink(expectedOutput(name, bytes));
  const err = makeSink(256);
  let aborted = null;
  let failed;
  const instantiateFailed = new Promise((resolve, reject) => {
    failed = reject;
  });
  const ready = factories[name]({
    arguments: [],
    noInitialRun: true,
    thisProgram: name,
    print() {},
    printErr() {},
    // The runtime's default ends Node itself; an exit ends only this run.
    quit(status, toThrow) {
      throw toThrow;
    },
    onAbort(what) {
      aborted = what;
    },
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module), failed);
      return {};
    },
    preRun: [(instance) => attachStandardStreams(instance.FS, bytes, out, err)],
  });
  const program = await Promise.race([ready, instantiateFailed]);
  const status = program.callMain(args.slice());
  if (aborted !== null) throw new Error(name + ' stopped: ' + aborted);
  return {
    status,
    stdout: taken(out),
    stderr: new TextDecoder().decode(taken(err)),
  };
}

function imgToPpm(bytes, args = []) {
  return runProgram('img_convert', bytes, args);
}

function pnmToImg(bytes, args = []) {
  return runProgram('pnm_to_img', bytes, args);
}

// The images of a raw PPM stream at maxval 255, as img_convert writes them,
// for drawing. A last image that the stream cuts short comes with the whole
// rows it has and complete set to false. Each rgb is a view into bytes, not a
// copy: an image can be as large as the rest of the page's memory.
function readPpm(bytes) {
  const images = [];
  let at = 0;
  const isSpace = (c) => c === 0x20 || c === 0x09 || c === 0x0a || c === 0x0d || c === 0x0b ||
                         c === 0x0c;
  function skipSpaceAndComments() {
    for (;;) {
      while (at < bytes.length && isSpace(bytes[at])) ++at;
      if (bytes[at] !== 0x23) return;
      while (at < bytes.length && bytes[at] !== 0x0a && bytes[at] !== 0x0d) ++at;
    }
  }
  function number() {
    skipSpaceAndComments();
    const start = at;
    let value = 0;
    while (at < bytes.length && bytes[at] >= 0x30 && bytes[at] <= 0x39 && at - start < 9)
      value = value * 10 + (bytes[at++] - 0x30);
    if (at === start) throw new Error('not a PPM header at byte ' + start);
    return value;
  }
  while (at < bytes.length) {
    if (bytes[at] !== 0x50 || bytes[at + 1] !== 0x36) throw new Error('not a raw PPM at byte ' + at);
    at += 2;
    const width = number();
    const height = number();
    const maxval = number();
    if (maxval !== 255) throw new Error('maxval ' + maxval + ' is not 255');
    if (!isSpace(bytes[at])) throw new Error('not a PPM header at byte ' + at);
    ++at;
    const rowSize = width * 3;
    const size = rowSize * height;
    const available = Math.min(size, bytes.length - at);
    const whole = rowSize > 0 ? available - (available % rowSize) : 0;
    images.push({
      width,
      height,
      rgb: bytes.subarray(at, at + (available === size ? size : whole)),
      complete: available === size,
    });
    at += available;
  }
  return images;
}

// ---------------------------------------------------------------------------
// img files read by libimgread, the library that reads them as img_convert
// does, a piece of the file pushed at a time: its images' sizes, whether
// each came through a colormap, and their rows as RGBA.

// What libimgread's calls return.
const READER = {OK: 0, END: 1, NEED_MORE: 2, ERROR: -1};

// A reader of one file, on a fresh instance of the library's module.
async function openReader() {
  const module = await compiledProgram('imgread');
  let failed;
  const instantiateFailed = new Promise((resolve, reject) => {
    failed = reject;
  });
  const lib = await Promise.race([factories.imgread({
    print() {},
    printErr() {},
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module), failed);
      return {};
    },
  }), instantiateFailed]);
  const r = lib._reader_new();
  if (!r) throw new Error('no memory for a reader of img files');
  const text = (pointer) => lib.UTF8ToString(pointer);
  return {
    // Copies the bytes in: they may be let go at once.
    push(bytes) {
      const at = lib._reader_piece(r, bytes.length);
      if (!at) return READER.ERROR;
      lib.HEAPU8.set(bytes, at);
      return lib._reader_push(r, at, bytes.length);
    },
    end: () => lib._reader_push_end(r),
    // The next image, described in `image` when OK.
    nextImage() {
      const status = lib._reader_next_image(r);
      if (status !== READER.OK) return {status};
      const entries = lib._reader_colormap_entries(r);
      return {status, width: lib._reader_width(r), height: lib._reader_height(r),
              colormap: lib._reader_colormapped(r) === 1,
              colormapEntries: entries >= 0 ? entries : null};
    },
    // Up to `count` rows of the current image: {count, status, rgba}, rgba a
    // view of the library's memory, valid until the next call; counted only,
    // and no rgba, where `keep` is false.
    readRows(count, keep = true) {
      const got = lib._reader_read_rows(r, count, keep ? 1 : 0);
      const status = lib._reader_status(r);
      if (!keep) return {count: got, status};
      const at = lib._reader_rgba(r);
      const width = lib._reader_width(r);
      return {count: got, status, rgba: lib.HEAPU8.subarray(at, at + 4 * width * got)};
    },
    // The warnings given since the last call, each a line.
    warnings() {
      const taken = text(lib._reader_take_warnings(r));
      return taken === '' ? [] : taken.slice(0, -1).split('\n');
    },
    error: () => text(lib._reader_error(r)),
    free: () => lib._reader_free(r),
  };
}

const api = {imgToPpm, pnmToImg, readPpm, openReader, READER, version: VERSION};
