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

// ---------------------------------------------------------------------------
// Pictures, shaped as ImageData is: an img file's images as RGBA, and RGBA
// pictures made into an img file.

// How img_convert begins each line it reports.
const REPORT_PREFIX = 'img_convert: ';
// The pieces an img file is pushed to the reader in: what the reader holds
// of a file beyond what it has read stays small.
const DECODE_PIECE = 1 << 20;
// img's attributes give each side in four digits.
const MAX_SIDE = 9999;

// An Error for a run that failed: its message the report's last line (the
// error), `report` all of the report's lines, and what `more` adds.
function reportError(report, more) {
  const lines = report.trimEnd().split('\n');
  return Object.assign(new Error(lines[lines.length - 1]), {report}, more);
}

function bytesOf(bytes, name) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  throw new TypeError(name + ' must be a Uint8Array or an ArrayBuffer');
}

// The images of an img file as img_convert converts them, each
// {width, height, data, colormap, warnings}: data the RGBA of its rows,
// every pixel opaque; colormap whether its pixels came through a colormap;
// warnings the lines img_convert reports while converting it. A file that
// fails rejects with an Error whose message is img_convert's error, with
// `report` (all it writes to standard error) and `images` (those converted
// before the error; a last one cut short holds the rows it has, its height
// theirs and `announcedHeight` its header's).
async function decode(input) {
  const bytes = bytesOf(input, 'bytes');
  const reader = await openReader();
  let at = 0;
  // The next piece of the file to the reader, or its end.
  const feed = () => {
    if (at < bytes.length) {
      const end = Math.min(bytes.length, at + DECODE_PIECE);
      reader.push(bytes.subarray(at, end));
      at = end;
    } else {
      reader.end();
    }
  };
  const images = [];
  const report = [];
  // The warnings given since the last call, as img_convert reports them.
  const said = () => {
    const lines = reader.warnings().map((line) => REPORT_PREFIX + line);
    report.push(...lines);
    return lines;
  };
  try {
    for (;;) {
      let next = reader.nextImage();
      while (next.status === READER.NEED_MORE) {
        feed();
        next = reader.nextImage();
      }
      // A warning comes with the image it concerns; one after the last
      // image is reported after it.
      const warnings = said();
      if (next.status === READER.END) {
        if (images.length > 0) images[images.length - 1].warnings.push(...warnings);
        return images;
      }
      if (next.status === READER.ERROR) break;
      const {width, height, colormap} = next;
      const image = {width, height, data: new Uint8ClampedArray(0), colormap, warnings};
      images.push(image);
      if (width === 0) continue;
      // No more rows than the bytes can give, a byte a pixel: a header may
      // announce 9999 x 9999 in a file of a few bytes.
      let room = Math.min(height, Math.ceil(bytes.length / width));
      let data = new Uint8ClampedArray(4 * width * room);
      const batch = Math.max(1, Math.floor(DECODE_PIECE / (4 * width)));
      let rows = 0;
      let status = READER.OK;
      while (rows < height && status === READER.OK) {
        // The rows are a view of the reader's memory, which a push may move:
        // copied before the next piece goes in.
        const got = reader.readRows(Math.min(batch, height - rows));
        if (got.count > 0) {
          if (rows + got.count > room) {
            room = Math.min(height, Math.max(rows + got.count, 2 * room));
            const grown = new Uint8ClampedArray(4 * width * room);
            grown.set(data);
            data = grown;
          }
          data.set(got.rgba, 4 * width * rows);
          rows += got.count;
        }
        status = got.status;
        if (status === READER.NEED_MORE) {
          feed();
          status = READER.OK;
        }
      }
      image.data = rows === room ? data : data.slice(0, 4 * width * rows);
      if (rows < height) {
        image.height = rows;
        image.announcedHeight = height;
      }
      warnings.push(...said());
      if (status === READER.ERROR) break;
    }
    report.push(REPORT_PREFIX + reader.error());
    throw reportError(report.map((line) => line + '\n').join(''), {images});
  } finally {
    reader.free();
  }
}

// A picture {width, height, data} (an ImageData, or any such object, data
// RGBA) as a raw PPM, its transparency laid over white, as the page lays
// it: img has none.
function pictureToPpm(picture, index) {
  const what = 'picture ' + index;
  if (picture === null || typeof picture !== 'object')
    throw new TypeError(what + ' is not an object with width, height and data');
  const {width, height, data} = picture;
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1 ||
      width > MAX_SIDE || height > MAX_SIDE) {
    throw new RangeError(what + ' is ' + width + ' x ' + height + ': img holds whole numbers of ' +
                         'pixels from 1 to ' + MAX_SIDE + ' a side');
  }
  if (!(data instanceof Uint8ClampedArray || data instanceof Uint8Array))
    throw new TypeError(what + "'s data must be a Uint8ClampedArray or a Uint8Array of RGBA");
  const pixels = width * height;
  if (data.length < 4 * pixels)
    throw new RangeError(what + "'s data holds " + data.length + ' bytes, not the ' + 4 * pixels +
                         ' of ' + width + ' x ' + height + ' RGBA pixels');
  const header = new TextEncoder().encode('P6\n' + width + ' ' + height + '\n255\n');
  const ppm = new Uint8Array(header.length + 3 * pixels);
  ppm.set(header);
  for (let i = 0, j = header.length; i < 4 * pixels; i += 4, j += 3) {
    const alpha = data[i + 3];
    if (alpha === 255) {
      ppm[j] = data[i];
      ppm[j + 1] = data[i + 1];
      ppm[j + 2] = data[i + 2];
    } else {
      const white = 255 * (255 - alpha);
      ppm[j] = Math.round((data[i] * alpha + white) / 255);
      ppm[j + 1] = Math.round((data[i + 1] * alpha + white) / 255);
      ppm[j + 2] = Math.round((data[i + 2] * alpha + white) / 255);
    }
  }
  return ppm;
}

// One img file of a picture, or of several, one image each, as
// `pnm_to_img --colors N [--dither]` makes it of their PPMs: a picture of
// more than `colors` colours (2 to 256, 256 unless given) is reduced to
// that many, dithered where `dither` is true. A failure rejects with an
// Error whose message is pnm_to_img's error, with `report`.
async function encode(pictures, options = {}) {
  const list = Array.isArray(pictures) ? pictures : [pictures];
  if (list.length === 0) throw new TypeError('encode needs a picture');
  const {colors = 256, dither = false} = options || {};
  if (!Number.isInteger(colors) || colors < 2 || colors > 256)
    throw new RangeError('colors must be a whole number from 2 to 256, not ' + String(colors));
  const ppms = list.map(pictureToPpm);
  const input = new Uint8Array(ppms.reduce((sum, ppm) => sum + ppm.length, 0));
  let at = 0;
  for (const ppm of ppms) {
    input.set(ppm, at);
    at += ppm.length;
  }
  const made = await pnmToImg(input, ['--colors', String(colors), ...(dither ? ['--dither'] : [])]);
  if (made.status !== 0) throw reportError(made.stderr, {});
  return made.stdout;
}

const api = {imgToPpm, pnmToImg, readPpm, openReader, READER, decode, encode, version: VERSION};
