// The conversion's worker. The page loads this file as a plain script and
// starts a worker from the source of notaveroWorker, as a page opened from
// disk may not start one from a file of its own.
'use strict';

function notaveroWorker() {
    // The game file is read in slices of this size, and handed to the module
    // in the pieces it asks for (64 KiB).
    const sliceSize = 16 << 20;
    // The listing's pieces are gathered into buffers of this size, each sent
    // to the page as it fills, so that the page stores it while the module
    // goes on.
    const gatherSize = 16 << 20;
    const progressInterval = 100; // milliseconds between progress messages
    let compiled = null;

    // Thrown by exitRun through the module, which has no other way out.
    class RunEnded {
        constructor(status) {
            this.status = status;
        }
    }

    self.onmessage = (event) => {
        const message = event.data;
        if (message.type === 'module') compiled = new WebAssembly.Module(message.bytes);
        else if (message.type === 'convert') self.postMessage(convert(message));
    };

    function convert({id, file, words, italian}) {
        const reader = new FileReaderSync();
        const started = performance.now();
        let slice = new Uint8Array(0);
        let sliceAt = 0; // where slice starts in the file
        let taken = 0; // bytes of the file handed to the module
        let lastProgress = started;
        let gathered = new Uint8Array(gatherSize);
        let gatheredSize = 0;
        let listingSize = 0;
        let messages = '';
        const decoder = new TextDecoder();
        let memory = null;
        // Milliseconds spent in the page's side of reads and writes.
        let readTime = 0;
        let writeTime = 0;

        const env = {
            readGameFile(address, count) {
                const entered = performance.now();
                try {
                    return readPiece(address, count);
                } finally {
                    readTime += performance.now() - entered;
                }
            },
            writeOut(handle, address, count) {
                const entered = performance.now();
                try {
                    return writePiece(handle, address, count);
                } finally {
                    writeTime += performance.now() - entered;
                }
            },
            exitRun(status) {
                throw new RunEnded(status);
            },
            wantsItalian() {
                return italian ? 1 : 0;
            },
        };

        function readPiece(address, count) {
            if (taken >= sliceAt + slice.length) {
                if (taken >= file.size) return 0;
                try {
                    slice = new Uint8Array(reader.readAsArrayBuffer(file.slice(taken, taken + sliceSize)));
                } catch (error) {
                    return -162; // the file changed or went away: an I/O error
                }
                sliceAt = taken;
                if (slice.length === 0) return 0;
            }
            const from = taken - sliceAt;
            const piece = slice.subarray(from, Math.min(from + count, slice.length));
            new Uint8Array(memory.buffer, address, piece.length).set(piece);
            taken += piece.length;
            const now = performance.now();
            if (now - lastProgress >= progressInterval) {
                lastProgress = now;
                self.postMessage({type: 'progress', id, done: taken, total: file.size,
                                  seconds: (now - started) / 1000, moduleMemory: memory.buffer.byteLength});
            }
            return piece.length;
        }

        function writePiece(handle, address, count) {
            const bytes = new Uint8Array(memory.buffer, address, count);
            if (handle === 4) {
                if (gatheredSize + count > gatherSize) sendListing();
                gathered.set(bytes, gatheredSize);
                gatheredSize += count;
                listingSize += count;
            } else if (handle === 1 || handle === 2) {
                messages += decoder.decode(bytes, {stream: true});
            } else {
                return -6; // invalid handle
            }
            return count;
        }

        // Hands the gathered part of the listing over to the page, without a copy.
        function sendListing() {
            const part = gatheredSize === gatherSize ? gathered : gathered.slice(0, gatheredSize);
            self.postMessage({type: 'listing', id, part}, [part.buffer]);
            gathered = new Uint8Array(gatherSize);
            gatheredSize = 0;
        }

        const instance = new WebAssembly.Instance(compiled, {env});
        memory = instance.exports.memory;
        instance.exports._initialize();
        const encoder = new TextEncoder();
        const text = new Uint8Array(memory.buffer, instance.exports.commandText(),
                                    instance.exports.commandTextSize());
        let at = 0;
        let written = 0;
        for (const word of words) {
            const bytes = encoder.encode(word);
            if (at + bytes.length + 1 > text.length) break;
            text.set(bytes, at);
            text[at + bytes.length] = 0;
            at += bytes.length + 1;
            written++;
        }
        let status = null;
        let fault = null;
        try {
            instance.exports.convert(written);
        } catch (error) {
            if (error instanceof RunEnded) status = error.status;
            else fault = String(error);
        }
        if (gatheredSize > 0) sendListing();
        return {
            type: 'done', id, status, fault, messages,
            listingSize,
            read: taken,
            total: file.size,
            seconds: (performance.now() - started) / 1000,
            moduleMemory: memory.buffer.byteLength,
            readSeconds: readTime / 1000,
            writeSeconds: writeTime / 1000,
        };
    }
}
