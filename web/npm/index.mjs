// The package as an ES module: the CommonJS module's members by name, so that
// both ways of loading it share one module and one compile of each program.
import imgConvert from './index.cjs';

export const {imgToPpm, pnmToImg, readPpm, openReader, READER, decode, encode, version} = imgConvert;
