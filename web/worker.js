// The page's work, done in its Worker: img files read for drawing, and
// pictures and PNM files made into img files, from decoding the picture to
// the img file read back for drawing. The bundle puts this after img_api.js,
// whose `api` it runs pnm_to_img and libimgread through; the page starts a
// Worker from img.js's own text and hands it jobs. Where the browser gives
// the page no Worker, the page runs the same jobs itself.

const pageWork = (() => {
  const encoder = new TextEncoder();
  // img's attributes give each side in four digits.
  const MAX_SIDE = 9999;
  // Readers that hold a row in a 4096-byte buffer cannot read wider img rows.
  const READABLE_WIDTH = 4096;
  // Enough of a file for the size in its header: a JPEG's frame header may
  // follow a large Exif block, and one beyond this is found by decoding.
  const HEAD_BYTES = 1 << 18;

  // ---------------------------------------------------------------------------
  // img files to images to draw, read by libimgread (api.openReader).

  // The pieces of a file the reader is fed: what is held of the file at
  // once does not grow with it.
  const PIECE = 1 << 20;
  // Rows are taken from the reader about this many bytes of RGBA at a time.
  const ROWS_BYTES = 1 << 20;
  // The most the reader holds of a file beyond what it has read: a piece,
  // and less than a row of 9999 pixels it waited for more of.
  const HELD = PIECE + 9999;
  // img_convert's exit status when it stops with an error, and how it
  // begins each line it reports.
  const ERROR_STATUS = 1;
  const PREFIX = 'img_convert: ';

  // Where a reader's bytes come from, a piece of at most PIECE bytes at a
  // time from the start (next() gives null at the end; a piece may be let
  // go once the next is asked for): a File, streamed in the browser's own
  // chunks, or bytes in hand.
  // close() lets go of what is left. (A reader of the stream's bytes into
  // one buffer of ours, {mode: 'byob'}, now and then never answered in
  // Chromium once a small file had been read whole.)
  function fileSource(file) {
    let stream = null;
    let chunk = null;
    return {
      size: file.size,
      async next() {
        stream ??= file.stream().getReader();
        while (!chunk?.length) {
          const {value, done} = await stream.read();
          if (done) return null;
          chunk = value;
        }
        const piece = chunk.subarray(0, PIECE);
        chunk = chunk.subarray(piece.length);
        return piece;
      },
      close() {
        stream?.cancel().catch(() => {});
      },
    };
  }
  function bytesSource(bytes) {
    let at = 0;
    return {
      size: bytes.length,
      async next() {
        if (at >= bytes.length) return null;
        const piece = bytes.subarray(at, at + PIECE);
        at += piece.length;
        return piece;
      },
      close() {},
    };
  }

  // Where an image's rows go as they are read, `room` rows at most unless
  // more come: into an RGBA array (image.rgba), or, where there is an
  // OffscreenCanvas, straight onto one, handed to the page as an
  // ImageBitmap (image.bitmap), the pixels held once and no RGBA beside.
  function rgbaSink(image, room) {
    let rgba = new Uint8ClampedArray(4 * image.width * room);
    return {
      put(rows, at, count) {
        const need = 4 * image.width * (at + count);
        if (need > rgba.length) {
          const grown = new Uint8ClampedArray(Math.max(need, 2 * rgba.length));
          grown.set(rgba);
          rgba = grown;
        }
        rgba.set(rows, 4 * image.width * at);
      },
      async done() {
        const size = 4 * image.width * image.rows;
        image.rgba = size === rgba.length ? rgba : rgba.slice(0, size);
      },
    };
  }

  function canvasSink(image, room) {
    let canvas = new OffscreenCanvas(image.width, room);
    let context = canvas.getContext('2d');
    return {
      put(rows, at, count) {
        if (at + count > canvas.height) {
          const grown = new OffscreenCanvas(image.width, Math.max(at + count, 2 * canvas.height));
          const drawn = grown.getContext('2d');
          drawn.drawImage(canvas, 0, 0);
          canvas = grown;
          context = drawn;
        }
        const samples = new Uint8ClampedArray(rows.buffer, rows.byteOffset, rows.length);
        context.putImageData(new ImageData(samples, image.width, count), 0, at);
      },
      async done() {
        if (image.rows === 0) return;
        image.bitmap = image.rows === canvas.height
          ? canvas.transferToImageBitmap()
          : await createImageBitmap(canvas, 0, 0, image.width, image.rows);
        canvas.width = 0;
        canvas.height = 0;
      },
    };
  }

  const pixelSink = typeof OffscreenCanvas === 'function' ? canvasSink : rgbaSink;

  // What img_convert writes for an image, as image.ppm: its header, then
  // each row it has, three samples a pixel.
  function ppmSink(image, room) {
    const header = encoder.encode(`P6\n${image.width} ${image.height}\n255\n`);
    let bytes = new Uint8Array(header.length + 3 * image.width * room);
    bytes.set(header);
    return {
      put(rows, at, count) {
        const start = header.length + 3 * image.width * at;
        const need = start + 3 * image.width * count;
        if (need > bytes.length) {
          const grown = new Uint8Array(Math.max(need, 2 * bytes.length));
          grown.set(bytes);
          bytes = grown;
        }
        for (let i = 0, j = start; i < rows.length; i += 4, j += 3) {
          bytes[j] = rows[i];
          bytes[j + 1] = rows[i + 1];
          bytes[j + 2] = rows[i + 2];
        }
      },
      async done() {
        const size = header.length + 3 * image.width * image.rows;
        image.ppm = size === bytes.length ? bytes : bytes.slice(0, size);
      },
    };
  }

  // The images of an img file, as img_convert converts them, and its
  // report: each image's size, whether it came through a colormap, the
  // rows it has (their pixels where `keep`, see pixelSink) and whether they
  // are all there; the lines img_convert writes to standard error and its
  // exit status.
  async function readImg(source, keep, sinkFor = pixelSink) {
    const {READER} = api;
    const reader = await api.openReader();
    // The bytes pushed so far.
    let at = 0;
    const feed = async () => {
      const piece = await source.next();
      if (!piece) {
        reader.end();
        return;
      }
      // An out-of-memory push fails the reader, which its next call says.
      reader.push(piece);
      at += piece.length;
    };
    const out = {images: [], report: [], status: 0};
    const note = () => out.report.push(...reader.warnings().map((line) => PREFIX + line));
    const failed = () => {
      note();
      out.report.push(PREFIX + reader.error());
      out.status = ERROR_STATUS;
    };
    try {
      for (;;) {
        const next = reader.nextImage();
        if (next.status === READER.NEED_MORE) {
          await feed();
          continue;
        }
        if (next.status === READER.ERROR) {
          failed();
          break;
        }
        note();
        if (next.status === READER.END) break;
        const {width, height, colormap, colormapEntries} = next;
        const image = {width, height, colormap, colormapEntries, rows: 0, complete: false,
                       rgba: null, bitmap: null};
        out.images.push(image);
        const rowBytes = 4 * width;
        const batch = Math.max(1, Math.floor(ROWS_BYTES / Math.max(rowBytes, 1)));
        // No more rows than the bytes left can give: a cut file may announce
        // 9999 x 9999 and hold a row.
        const room = Math.max(1, Math.min(height, Math.ceil((source.size - at + HELD) / width)));
        const sink = keep && width > 0 && height > 0 ? sinkFor(image, room, out.images.length - 1)
                                                     : null;
        let status = READER.OK;
        while (image.rows < height) {
          const got = reader.readRows(Math.min(batch, height - image.rows), sink !== null);
          if (got.count > 0 && sink) sink.put(got.rgba, image.rows, got.count);
          image.rows += got.count;
          status = got.status;
          if (status === READER.NEED_MORE) await feed();
          else if (status !== READER.OK) break;
        }
        // An image of no columns has its rows, of no pixels, without a read.
        if (width === 0 && status !== READER.ERROR) image.rows = height;
        image.complete = image.rows === height;
        if (sink) await sink.done();
        if (status === READER.ERROR) {
          failed();
          break;
        }
        note();
      }
    } finally {
      reader.free();
      source.close();
    }
    const {images, report, status} = out;
    return {images, status, stderr: report.map((line) => line + '\n').join('')};
  }

  // An img file read for drawing, with the pixels handed over, not copied.
  async function drawable(source) {
    const out = await readImg(source, true);
    out.transfer = out.images.flatMap((image) => image.bitmap ? [image.bitmap]
                                                 : image.rgba ? [image.rgba.buffer] : []);
    return out;
  }

  // The pixels an img file's images give, each held as RGBA while drawn,
  // and how many images; read through, nothing kept.
  async function survey({file}) {
    const {images} = await readImg(fileSource(file), false);
    const pixels = images.reduce((sum, image) => sum + image.width * image.rows, 0);
    return {pixels, images: images.length};
  }

  function view({file}) {
    return drawable(fileSource(file));
  }

  // The pixels of the images asked for (by their place in the file), read
  // again from the img file (`file` or `bytes`), as view gives them.
  async function pixels({file, bytes, images}) {
    const wanted = new Set(images);
    const source = file ? fileSource(file) : bytesSource(bytes);
    const sinkFor = (image, room, index) => (wanted.has(index) ? pixelSink(image, room) : null);
    const read = await readImg(source, true, sinkFor);
    const found = images.map((index) => {
      const image = read.images[index];
      return image ? {bitmap: image.bitmap, rgba: image.rgba} : null;
    });
    return {images: found, transfer: found.flatMap((image) => image?.bitmap ? [image.bitmap]
                                                       : image?.rgba ? [image.rgba.buffer] : [])};
  }

  // The PPM img_convert writes for each of the images asked for (by their
  // place in the file), read again from the img file (`file` or `bytes`):
  // the very bytes, made only when saved, with no canvas.
  async function ppm({file, bytes, images}) {
    const wanted = new Set(images);
    const source = file ? fileSource(file) : bytesSource(bytes);
    const sinkFor = (image, room, index) => (wanted.has(index) ? ppmSink(image, room) : null);
    const read = await readImg(source, true, sinkFor);
    const header = (image) => encoder.encode(`P6\n${image.width} ${image.height}\n255\n`);
    const ppms = images.map((index) => {
      const image = read.images[index];
      if (!image) return null;
      // An image of no pixels is its header alone.
      return image.ppm || header(image);
    });
    return {ppms, transfer: ppms.filter((bytes) => bytes).map((bytes) => bytes.buffer)};
  }

  // ---------------------------------------------------------------------------
  // The size a picture's header gives, before any pixel is held.

  const be16 = (b, at) => (b[at] << 8) | b[at + 1];
  const be32 = (b, at) => ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;
  const le16 = (b, at) => b[at] | (b[at + 1] << 8);
  const le24 = (b, at) => b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
  const le32 = (b, at) => (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)) >>> 0;
  const ascii = (b, at, text) => [...text].every((c, i) => b[at + i] === c.charCodeAt(0));

  // {format, width, height}, or null where the header is not one of these or
  // does not say within `head`.
  function headerSize(b) {
    if (b.length >= 24 && be32(b, 0) === 0x89504e47 && ascii(b, 12, 'IHDR'))
      return {format: 'PNG', width: be32(b, 16), height: be32(b, 20)};
    if (b.length >= 10 && (ascii(b, 0, 'GIF87a') || ascii(b, 0, 'GIF89a')))
      return {format: 'GIF', width: le16(b, 6), height: le16(b, 8)};
    if (b.length >= 26 && ascii(b, 0, 'BM')) {
      // A core header gives 16-bit sides; the later ones signed 32-bit,
      // a negative height for rows stored top first.
      if (le32(b, 14) === 12) return {format: 'BMP', width: le16(b, 18), height: le16(b, 20)};
      return {format: 'BMP', width: Math.abs(le32(b, 18) | 0), height: Math.abs(le32(b, 22) | 0)};
    }
    if (b.length >= 30 && ascii(b, 0, 'RIFF') && ascii(b, 8, 'WEBP')) {
      if (ascii(b, 12, 'VP8X'))
        return {format: 'WebP', width: le24(b, 24) + 1, height: le24(b, 27) + 1};
      if (ascii(b, 12, 'VP8L') && b[20] === 0x2f) {
        const bits = le32(b, 21);
        return {format: 'WebP', width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1};
      }
      if (ascii(b, 12, 'VP8 '))
        return {format: 'WebP', width: le16(b, 26) & 0x3fff, height: le16(b, 28) & 0x3fff};
      return null;
    }
    if (b.length >= 4 && b[0] === 0xff && b[1] === 0xd8) return jpegSize(b);
    return null;
  }

  // The orientation an Exif block (APP1 "Exif\0\0") gives, 1 to 8; 1 where
  // it gives none.
  function exifOrientation(b, start, end) {
    const tiff = start + 6;
    if (end - tiff < 8 || !ascii(b, start, 'Exif')) return 1;
    const little = b[tiff] === 0x49;
    const u16 = (at) => (little ? le16(b, at) : be16(b, at));
    const u32 = (at) => (little ? le32(b, at) : be32(b, at));
    const ifd = tiff + u32(tiff + 4);
    if (ifd + 2 > end) return 1;
    const count = u16(ifd);
    for (let i = 0, at = ifd + 2; i < count && at + 12 <= end; ++i, at += 12) {
      if (u16(at) === 0x0112) return u16(at + 8);
    }
    return 1;
  }

  // The frame header (SOF0 to SOF15 but DHT, JPG and DAC) of a JPEG, its
  // sides swapped where its Exif orientation turns it a quarter, as the
  // browser draws it.
  function jpegSize(b) {
    let at = 2;
    let orientation = 1;
    while (at + 9 <= b.length) {
      if (b[at] !== 0xff) return null;
      const marker = b[at + 1];
      if (marker === 0xff) {
        ++at;
        continue;
      }
      if (marker === 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker === 0x01) {
        at += 2;
        continue;
      }
      if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
        const [width, height] = [be16(b, at + 7), be16(b, at + 5)];
        return orientation >= 5 ? {format: 'JPEG', width: height, height: width}
                                : {format: 'JPEG', width, height};
      }
      if (marker === 0xe1) {
        orientation = exifOrientation(b, at + 4, Math.min(b.length, at + 2 + be16(b, at + 2)));
      }
      if (marker === 0xda || marker === 0xd9) return null;
      at += 2 + be16(b, at + 2);
    }
    return null;
  }

  function refuseSize(what, width, height) {
    if (width > MAX_SIDE || height > MAX_SIDE) {
      throw new Error(`${what} is ${width} × ${height} pixels, more than an img image holds ` +
                      `(${MAX_SIDE} × ${MAX_SIDE} at most)`);
    }
  }

  // ---------------------------------------------------------------------------
  // Pictures to PPM.

  // The height a picture scaled to the readable width keeps its shape at.
  const scaledHeight = (width, height) => Math.max(1, Math.round(height * READABLE_WIDTH / width));

  // The pixels of a picture as stored, scaled to the readable width where
  // asked and wider: no colour management, and alpha not multiplied in, so
  // that an opaque pixel keeps its exact value. null if the browser cannot
  // decode it.
  async function decode(file, scaleWide, progress) {
    const head = new Uint8Array(await file.slice(0, HEAD_BYTES).arrayBuffer());
    const size = headerSize(head);
    if (size) refuseSize(`The ${size.format} picture`, size.width, size.height);
    const plain = {premultiplyAlpha: 'none', colorSpaceConversion: 'none'};
    const scaling = (width, height) => ({...plain, resizeWidth: READABLE_WIDTH,
                                         resizeHeight: scaledHeight(width, height),
                                         resizeQuality: 'high'});
    const wide = size && scaleWide && size.width > READABLE_WIDTH;
    progress(size ? `Decoding the ${size.format} picture (${size.width} × ${size.height})` +
                    (wide ? ` to ${READABLE_WIDTH} × ${scaledHeight(size.width, size.height)}` : '')
                  : 'Decoding the picture');
    let bitmap;
    try {
      bitmap = await createImageBitmap(file, wide ? scaling(size.width, size.height) : plain);
    } catch (e) {
      return null;
    }
    let scaledFrom = wide ? {width: size.width, height: size.height} : null;
    if (!size) {
      // The header did not say: the decoded picture does.
      try {
        refuseSize('The picture', bitmap.width, bitmap.height);
      } catch (e) {
        bitmap.close();
        throw e;
      }
      if (scaleWide && bitmap.width > READABLE_WIDTH) {
        progress(`Scaling the picture (${bitmap.width} × ${bitmap.height}) to ` +
                 `${READABLE_WIDTH} × ${scaledHeight(bitmap.width, bitmap.height)}`);
        scaledFrom = {width: bitmap.width, height: bitmap.height};
        const scaled = await createImageBitmap(bitmap, scaling(bitmap.width, bitmap.height));
        bitmap.close();
        bitmap = scaled;
      }
    }
    const {width, height} = bitmap;
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext('2d', {willReadFrequently: true});
    if (!context) {
      bitmap.close();
      throw new Error(`this browser refused a canvas of ${width} × ${height} pixels to read ` +
                      'the picture into');
    }
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    const rgba = context.getImageData(0, 0, width, height).data;
    // The canvas's own pixels are not needed again.
    canvas.width = 0;
    canvas.height = 0;
    return {width, height, rgba, scaledFrom};
  }

  // The picture as a raw PPM, its transparency laid over white (img has
  // none), written over its own RGBA so that no second copy is held: each
  // pixel's three samples land at or before where its four were read, but
  // for the first few, which the header overlaps and are kept aside first.
  // A picture of a few pixels, whose PPM is the longer, gets room of its own.
  // Counts the pixels that were not opaque, and whether there were more
  // than 256 colours.
  function toPpm(picture) {
    const {width, height, rgba} = picture;
    const header = encoder.encode(`P6\n${width} ${height}\n255\n`);
    const pixels = width * height;
    const source = new Uint8Array(rgba.buffer, rgba.byteOffset, rgba.length);
    const size = header.length + 3 * pixels;
    const bytes = size <= source.length ? source : new Uint8Array(size);
    const early = Math.min(pixels, header.length);
    const kept = source.slice(0, 4 * early);
    bytes.set(header);
    let seeThrough = 0;
    // Colours seen, until there are more than a colormap holds.
    let colours = new Set();
    let last = -1;
    let at = header.length;
    const put = (from, i) => {
      let r = from[i];
      let g = from[i + 1];
      let b = from[i + 2];
      const alpha = from[i + 3];
      if (alpha !== 255) {
        ++seeThrough;
        const white = 255 * (255 - alpha);
        r = Math.round((r * alpha + white) / 255);
        g = Math.round((g * alpha + white) / 255);
        b = Math.round((b * alpha + white) / 255);
      }
      bytes[at] = r;
      bytes[at + 1] = g;
      bytes[at + 2] = b;
      at += 3;
      if (colours !== null) {
        const colour = (r << 16) | (g << 8) | b;
        if (colour !== last) {
          last = colour;
          colours.add(colour);
          if (colours.size > 256) colours = null;
        }
      }
    };
    for (let p = 0; p < early; ++p) put(kept, 4 * p);
    for (let p = early; p < pixels; ++p) put(source, 4 * p);
    return {ppm: bytes.subarray(0, at), seeThrough, manyColours: colours === null};
  }

  // A picture or PNM file made into an img file, and that file read back by
  // img_convert for drawing. A PNM file goes to pnm_to_img as it is; a
  // picture is decoded, laid over white and its colours reduced to 256 by
  // pnm_to_img.
  async function make({file, pnm, dither, scaleWide}, progress) {
    let input;
    let picture = null;
    if (pnm) {
      progress('Reading the file');
      input = new Uint8Array(await file.arrayBuffer());
    } else {
      const decoded = await decode(file, scaleWide, progress);
      if (decoded) {
        progress('Laying transparency over white');
        const {ppm, seeThrough, manyColours} = toPpm(decoded);
        input = ppm;
        picture = {width: decoded.width, height: decoded.height, scaledFrom: decoded.scaledFrom,
                   seeThrough, manyColours};
      } else {
        // Neither a picture the browser reads nor PNM: pnm_to_img says what
        // it makes of it.
        input = new Uint8Array(await file.arrayBuffer());
      }
    }
    const args = picture ? ['--colors', '256', ...(dither ? ['--dither'] : [])] : [];
    progress(picture && picture.manyColours ? `Reducing the colours: pnm_to_img ${args.join(' ')}`
                                            : 'Making the img file: pnm_to_img');
    const made = await api.pnmToImg(input, args);
    input = null;
    const out = {status: made.status, stderr: made.stderr, img: null, picture, args,
                 colormap: null, back: null, transfer: []};
    if (made.status !== 0) return out;
    out.img = made.stdout;
    progress('Reading the img file back');
    const back = await drawable(bytesSource(made.stdout));
    out.colormap = back.images.length > 0 ? back.images[0].colormapEntries : null;
    out.transfer = [made.stdout.buffer, ...back.transfer];
    delete back.transfer;
    out.back = back;
    return out;
  }

  // ---------------------------------------------------------------------------
  // Jobs.

  // A job's output, with the buffers that can be handed over, not copied.
  function run(job, progress) {
    if (job.op === 'view') return view(job, progress);
    if (job.op === 'survey') return survey(job);
    if (job.op === 'ppm') return ppm(job);
    if (job.op === 'pixels') return pixels(job);
    if (job.op === 'make') return make(job, progress);
    return Promise.reject(new Error(`no job ${job.op}`));
  }

  // Takes the page's jobs in a Worker: {ready: true} out first, then for each
  // job {id, op, ...} in, progress ({id, progress}) and {id, out} or
  // {id, error} out.
  function serve(scope) {
    scope.postMessage({ready: true});
    scope.onmessage = async (event) => {
      const {id} = event.data;
      try {
        const out = await run(event.data, (text) => scope.postMessage({id, progress: text}));
        const transfer = out.transfer;
        delete out.transfer;
        scope.postMessage({id, out}, transfer);
      } catch (e) {
        scope.postMessage({id, error: String(e && e.message || e)});
      }
    };
  }

  return {run, serve, headerSize};
})();
