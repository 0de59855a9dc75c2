// img-convert: img files decoded to pictures and pictures encoded as img;
// img_convert and pnm_to_img, built to WebAssembly, and libimgread, the
// library that reads img files as img_convert does.

/** What a run of a program gives back, as its command line would. */
export interface RunResult {
  /** The exit status: 0 when the run completed. */
  status: number;
  /** Standard output: PPM images (imgToPpm) or an img file (pnmToImg). */
  stdout: Uint8Array;
  /** Standard error as text, line for line with the program's name as prefix. */
  stderr: string;
}

/**
 * Runs img_convert with `bytes` as its standard input and `args` as its
 * arguments. An operand or -o in any form rejects with an Error, arguments
 * that are not an array of strings with a TypeError, before the run.
 */
export function imgToPpm(bytes: Uint8Array, args?: readonly string[]): Promise<RunResult>;

/** Runs pnm_to_img the same way, such as `pnmToImg(bytes, ['--colors', '256', '--dither'])`. */
export function pnmToImg(bytes: Uint8Array, args?: readonly string[]): Promise<RunResult>;

/** One image of a raw PPM stream at maxval 255. */
export interface PpmImage {
  width: number;
  height: number;
  /** The image's rows as RGB, a view into the bytes given to readPpm. */
  rgb: Uint8Array;
  /** False for a last image the stream cuts short: rgb then holds its whole rows. */
  complete: boolean;
}

/** The images of a raw PPM stream at maxval 255, as img_convert writes them. */
export function readPpm(bytes: Uint8Array): PpmImage[];

/** libimgread's statuses. */
export declare const READER: {readonly OK: 0; readonly END: 1; readonly NEED_MORE: 2; readonly ERROR: -1};

/** One of READER's values. */
export type ReaderStatus = (typeof READER)[keyof typeof READER];

/** The next image of a file, or why there is none. */
export type NextImage =
  | {
      status: 0;
      width: number;
      height: number;
      /** Whether the pixels come through a colormap. */
      colormap: boolean;
      /** The colormap's entries as the library gives them, or null. */
      colormapEntries: number | null;
    }
  | {status: 1 | 2 | -1};

/** A reader of one img file, fed a piece at a time. */
export interface Reader {
  /** Copies `bytes` in: they may be let go at once. */
  push(bytes: Uint8Array): ReaderStatus;
  /** Says that the file has ended. */
  end(): ReaderStatus;
  /** The next image; NEED_MORE asks for more bytes or end(). */
  nextImage(): NextImage;
  /**
   * Up to `count` rows of the current image as RGBA: a view of the library's
   * memory, valid until the next call. Counted only, with no rgba, when
   * `keep` is false.
   */
  readRows(count: number, keep?: true): {count: number; status: ReaderStatus; rgba: Uint8Array};
  readRows(count: number, keep: false): {count: number; status: ReaderStatus};
  /** The warnings given since the last call, each a line. */
  warnings(): string[];
  /** The error's text. */
  error(): string;
  /** Lets the reader's memory go. */
  free(): void;
}

/** A reader of one img file, on a fresh instance of libimgread. */
export function openReader(): Promise<Reader>;

/** An image of an img file, shaped as ImageData is. */
export interface DecodedImage {
  width: number;
  /** Rows: those it has, for an image cut short (see announcedHeight). */
  height: number;
  /** width * height pixels as RGBA, row after row, every pixel opaque. */
  data: Uint8ClampedArray;
  /** Whether its pixels came through a colormap (false: gray levels). */
  colormap: boolean;
  /** The lines img_convert reports while converting it, such as "img_convert: pixel data length (10) does not match image size (8)". */
  warnings: string[];
  /** For a last image cut short, in DecodeError's images only: the height its header announces. */
  announcedHeight?: number;
}

/** How decode rejects for a file that fails: message is img_convert's error line. */
export interface DecodeError extends Error {
  /** All that img_convert writes to standard error for the file, each line ending with "\n". */
  report: string;
  /** The images converted before the error: none, or some, the last maybe cut short. */
  images: DecodedImage[];
}

/**
 * The images of an img file, as img_convert converts them. A file that
 * fails rejects with a DecodeError; bytes that are neither a Uint8Array nor
 * an ArrayBuffer, with a TypeError.
 */
export function decode(bytes: Uint8Array | ArrayBuffer): Promise<DecodedImage[]>;

/** A picture to encode: an ImageData, or any object of its shape. */
export interface Picture {
  /** 1 to 9999. */
  readonly width: number;
  /** 1 to 9999. */
  readonly height: number;
  /** At least width * height pixels as RGBA; transparency is laid over white. */
  readonly data: Uint8ClampedArray | Uint8Array;
}

export interface EncodeOptions {
  /** A picture of more colours is reduced to this many: 2 to 256, 256 unless given. */
  colors?: number;
  /** Dither when reducing colours (false unless given). */
  dither?: boolean;
}

/** How encode rejects when pnm_to_img fails: message is its error line. */
export interface EncodeError extends Error {
  /** All that pnm_to_img writes to standard error, each line ending with "\n". */
  report: string;
}

/**
 * An img file of the picture, or of the pictures, one image each, as
 * pnm_to_img --colors N [--dither] makes it. A picture of the wrong shape
 * rejects with a TypeError or a RangeError, as do colors outside 2 to 256;
 * pnm_to_img's own failure with an EncodeError.
 */
export function encode(pictures: Picture | readonly Picture[], options?: EncodeOptions): Promise<Uint8Array>;

/** The project's version. */
export declare const version: string;
