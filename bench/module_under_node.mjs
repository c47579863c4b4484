// The browser's module alone, under node: converts a game file read with
// node's own calls, so that the module's speed shows apart from the
// browser's file and Blob handling (web/test/browser_test.py measures the
// page). Prints figures only.
// usage: node bench/module_under_node.mjs build-wasm/notavero.wasm GAME_FILE
import fs from 'fs';

const [modulePath, gamePath] = process.argv.slice(2);
const compiled = new WebAssembly.Module(fs.readFileSync(modulePath));
const input = fs.openSync(gamePath, 'r');
const size = fs.fstatSync(input).size;
let memory = null;
let listingSize = 0;
let pageTime = 0; // milliseconds in the imports: what the page would do

class RunEnded {
    constructor(status) {
        this.status = status;
    }
}

const env = {
    readGameFile(address, count) {
        const entered = performance.now();
        const done = fs.readSync(input, new Uint8Array(memory.buffer, address, count));
        pageTime += performance.now() - entered;
        return done;
    },
    writeOut(handle, address, count) {
        const entered = performance.now();
        if (handle === 4) listingSize += count; // dropped: the page would copy it out
        else process.stderr.write(Buffer.from(memory.buffer, address, count));
        pageTime += performance.now() - entered;
        return count;
    },
    exitRun(status) {
        throw new RunEnded(status);
    },
    wantsItalian() {
        return 0;
    },
};

const started = performance.now();
const instance = new WebAssembly.Instance(compiled, {env});
memory = instance.exports.memory;
instance.exports._initialize();
const words = ['-o', 'listing.txt', '--', 'games.pgn'];
const text = new Uint8Array(memory.buffer, instance.exports.commandText(), instance.exports.commandTextSize());
let at = 0;
for (const word of words) {
    const bytes = new TextEncoder().encode(word);
    text.set(bytes, at);
    at += bytes.length + 1;
}
let status = null;
try {
    instance.exports.convert(words.length);
} catch (error) {
    if (!(error instanceof RunEnded)) throw error;
    status = error.status;
}
const seconds = (performance.now() - started) / 1000;
const own = seconds - pageTime / 1000;
console.log(`exit status ${status}; ${(size / 1e6).toFixed(0)} MB in, ${(listingSize / 1e6).toFixed(0)} MB out`);
console.log(`${seconds.toFixed(2)} s, ${(size / seconds / 1e6).toFixed(0)} MB/s; in the module alone ` +
            `${own.toFixed(2)} s, ${(size / own / 1e6).toFixed(0)} MB/s; memory ${memory.buffer.byteLength} bytes`);
process.exit(status === 0 ? 0 : 1);
