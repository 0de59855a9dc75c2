"""python3 -m img_convert [-j N] [--dask ADDRESS] [-q] -d DIR [-f png|ppm] FILE...

Converts each img file into DIR, as img_convert.convert() does, in
processes of this machine or on a Dask cluster's workers. Each report goes
to standard error as img_convert -d writes it ("img_convert: FILE: TEXT");
the status is 1 if any file failed, 2 for a usage error.
"""

import argparse
import logging
import os
import sys

PROGRAM = "img_convert"


def _jobs(value):
    if not value.isdigit() or not 1 <= int(value) <= 256:
        raise argparse.ArgumentTypeError(f"takes a number from 1 to 256, not '{value}'")
    return int(value)


def _parser():
    parser = argparse.ArgumentParser(
        prog="python3 -m img_convert",
        description="Convert img files into a folder, as PNG or PPM: NAME.img becomes "
        "DIR/NAME.png, or DIR/NAME-1.png, DIR/NAME-2.png, ... for several images.",
    )
    parser.add_argument("-d", "--output-dir", metavar="DIR", required=True,
                        help="the folder the outputs go to (made if need be)")
    parser.add_argument("-f", "--format", choices=("png", "ppm"), default="png",
                        help="write png (the default) or ppm")
    parser.add_argument("-j", "--jobs", type=_jobs, metavar="N",
                        help="convert N files at a time in processes of this machine "
                        "(default: one for each core)")
    parser.add_argument("--dask", metavar="ADDRESS",
                        help="convert on the workers of the Dask cluster whose scheduler is at "
                        "ADDRESS (tcp://HOST:8786)")
    parser.add_argument("-q", "--quiet", action="store_true", help="do not show warnings")
    parser.add_argument("-V", "--version", action="version", version=_version())
    parser.add_argument("files", nargs="+", metavar="FILE", help="an img file")
    return parser


def _version():
    from ._version import __version__

    return f"{PROGRAM} (Python) {__version__}"


def _say(text):
    print(f"{PROGRAM}: {text}", file=sys.stderr, flush=True)


def main(argv=None):
    parser = _parser()
    args = parser.parse_args(argv)
    if args.dask is not None and args.jobs is not None:
        parser.error("options '--jobs' and '--dask' cannot go together")
    if "-" in args.files:
        parser.error("option '-d' converts named files: '-' (standard input) cannot be one")

    from . import _batch

    try:
        os.makedirs(args.output_dir, exist_ok=True)
    except OSError as error:
        _say(f"cannot create the folder '{_batch.printable(args.output_dir)}': {error.strerror or error}")
        return 1
    client = None
    if args.dask is not None:
        try:
            from distributed import Client
        except ImportError as error:
            _say(f"--dask needs Dask's distributed package: {error}")
            return 1
        # What the client's event loop leaves unfinished as it closes is
        # Dask's own affair, of nothing a user can act on.
        logging.getLogger("asyncio").setLevel(logging.CRITICAL)
        try:
            client = Client(args.dask)
        except (OSError, TimeoutError) as error:
            _say(f"cannot reach the Dask scheduler at '{args.dask}': {error}")
            return 1
    converted = failed = 0
    try:
        for result in _batch.convert_each(args.files, args.output_dir, args.format, args.jobs, client):
            if not args.quiet:
                for warning in result.warnings:
                    _say(warning)
            if result.error is not None:
                _say(result.error)
                failed += 1
            else:
                converted += 1
    finally:
        if client is not None:
            client.close()
    if failed:
        _say(f"{converted} of {converted + failed} files converted, {failed} failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
