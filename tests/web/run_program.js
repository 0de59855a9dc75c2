// Runs img_convert or pnm_to_img through img.js as a command would run the
// native program: standard input in, standard output, standard error and the
// exit status out, and the arguments passed through. The tests that run the
// programs take it as their runner; they leave out the runs that img.js
// refuses (an operand, -o), which end here with status 125.
//
//   node run_program.js BUILD/img_convert.js [ARG...]   (img.js is BUILD/web/img.js)
'use strict';
const fs = require('fs');
const path = require('path');

const [program, ...args] = process.argv.slice(2);
const name = path.basename(program, '.js');
const api = require(path.resolve(path.dirname(program), 'web', 'img.js'));
const run = {img_convert: api.imgToPpm, pnm_to_img: api.pnmToImg}[name];
if (!run) {
  process.stderr.write(`run_program: no program ${name} in img.js\n`);
  process.exit(2);
}

function readInput() {
  try {
    return fs.readFileSync(0);
  } catch (e) {
    // A closed or unreadable standard input reads as nothing, as the
    // program's own read would end.
    return Buffer.alloc(0);
  }
}

function writeAll(fd, bytes) {
  for (let at = 0; at < bytes.length;) {
    try {
      at += fs.writeSync(fd, bytes, at, bytes.length - at);
    } catch (e) {
      if (e.code !== 'EAGAIN') throw e;
    }
  }
}

const input = readInput();
run(new Uint8Array(input.buffer, input.byteOffset, input.length), args).then((result) => {
  writeAll(1, result.stdout);
  writeAll(2, Buffer.from(result.stderr));
  process.exitCode = result.status;
}, (error) => {
  process.stderr.write(`run_program: ${error.message}\n`);
  process.exitCode = 125;
});
