// The page: the user's files and options in, the listings out. The
// conversion runs in a worker (worker.js) on the module that the build
// puts in notavero-module.js; nothing here ever leaves the browser.
'use strict';

// The piece letters of each language, K Q R B N, as the program's own table
// has them (conversion/notation.h); the browser test converts with each.
const languages = [
    ['it', 'R D T A C'], ['en', 'K Q R B N'], ['es', 'R D T A C'], ['ca', 'R D T A C'],
    ['fr', 'R D T F C'], ['pt', 'R D T B C'], ['ro', 'R D T N C'], ['de', 'K D T L S'],
    ['da', 'K D T L S'], ['no', 'K D T L S'], ['sv', 'K D T L S'], ['nl', 'K D T L P'],
    ['cs', 'K D V S J'], ['sk', 'K D V S J'], ['pl', 'K H W G S'], ['hu', 'K V B F H'],
    ['fi', 'K D T L R'], ['is', 'K D H B R'], ['et', 'K L V O R'], ['ru', 'Кр Ф Л С К'],
];

const texts = {
    en: {
        intro: 'Writes chess games in Portable Game Notation (PGN) with the piece letters of another language: '
            + 'K Q R B N become R D T A C in Italian. Everything happens in this browser: no file is sent anywhere.',
        filesHeading: 'Game files',
        chooseFiles: 'Choose one or several game files',
        dropHint: 'or drop them here.',
        pasteLabel: 'Or paste games here',
        convertPasted: 'Convert the pasted games',
        optionsHeading: 'Options',
        lettersLabel: 'Piece letters of the listing',
        ownLetters: 'My own letters',
        figurines: 'Figurines ♔ ♕ ♖ ♗ ♘',
        ownLettersLabel: 'Your letters for K, Q, R, B, N',
        ownLettersHint: 'Five letters separated by commas, such as R,D,T,A,C.',
        sourceLabel: 'Letters of the game file',
        notesLabel: 'Clock and evaluation notes ([%clk], [%eval])',
        notesKeep: 'on lines of their own',
        notesInline: 'inside the moves',
        notesDrop: 'left out',
        progressHeading: 'Converting',
        cancel: 'Cancel',
        resultsHeading: 'Listings',
        previewHeading: 'Start of the last listing',
        offline: 'Notavero works offline: the page needs no network and writes no file but the listings you download.',
        pastedName: 'pasted games',
        download: (name) => `Download ${name}`,
        copy: 'Copy the listing',
        copied: 'The listing is on the clipboard.',
        copyFailed: 'The browser refused the clipboard: select the preview and copy it.',
        converting: (name) => `Converting ${name}…`,
        converted: (name, size) => `${name}: the listing is ready (${size}).`,
        empty: (name) => `${name} is empty: its listing holds only the banner.`,
        notText: (name) => `${name} is not a game file: it holds binary data, such as an image. It was not converted.`,
        cancelled: (name) => `The conversion of ${name} was cancelled.`,
        failed: (name) => `${name} could not be converted.`,
        fault: (name) => `Notavero stopped on an internal error while converting ${name}; please report it.`,
        nothingPasted: 'Paste some games first.',
        progress: (done, total, left) => `${done} of ${total}` + (left ? `, about ${left} left` : ''),
        seconds: (s) => s < 60 ? `${s} s` : `${Math.round(s / 60)} min`,
        allDone: (count) => count === 1 ? 'One file converted.' : `${count} files converted.`,
    },
    it: {
        intro: 'Scrive le partite a scacchi in Portable Game Notation (PGN) con le lettere dei pezzi di un\'altra lingua: '
            + 'K Q R B N diventano R D T A C in italiano. Tutto avviene in questo browser: nessun file viene inviato.',
        filesHeading: 'File delle partite',
        chooseFiles: 'Scegli uno o più file delle partite',
        dropHint: 'oppure trascinali qui.',
        pasteLabel: 'Oppure incolla qui le partite',
        convertPasted: 'Converti le partite incollate',
        optionsHeading: 'Opzioni',
        lettersLabel: 'Lettere dei pezzi nell\'elenco',
        ownLetters: 'Lettere a scelta',
        figurines: 'Figurine ♔ ♕ ♖ ♗ ♘',
        ownLettersLabel: 'Le tue lettere per K, Q, R, B, N',
        ownLettersHint: 'Cinque lettere separate da virgole, per esempio R,D,T,A,C.',
        sourceLabel: 'Lettere del file delle partite',
        notesLabel: 'Note di orologio e valutazione ([%clk], [%eval])',
        notesKeep: 'su righe a parte',
        notesInline: 'dentro le mosse',
        notesDrop: 'tolte',
        progressHeading: 'Conversione in corso',
        cancel: 'Annulla',
        resultsHeading: 'Elenchi',
        previewHeading: 'Inizio dell\'ultimo elenco',
        offline: 'Notavero funziona senza rete: la pagina non scrive alcun file oltre agli elenchi che scarichi.',
        pastedName: 'partite incollate',
        download: (name) => `Scarica ${name}`,
        copy: 'Copia l\'elenco',
        copied: 'L\'elenco è negli appunti.',
        copyFailed: 'Il browser non concede gli appunti: seleziona l\'anteprima e copiala.',
        converting: (name) => `Conversione di ${name}…`,
        converted: (name, size) => `${name}: l'elenco è pronto (${size}).`,
        empty: (name) => `${name} è vuoto: il suo elenco contiene solo l'intestazione.`,
        notText: (name) => `${name} non è un file delle partite: contiene dati binari, come un'immagine. Non è stato convertito.`,
        cancelled: (name) => `La conversione di ${name} è stata annullata.`,
        failed: (name) => `Non è stato possibile convertire ${name}.`,
        fault: (name) => `Notavero si è fermato per un errore interno convertendo ${name}; per favore segnalalo.`,
        nothingPasted: 'Incolla prima qualche partita.',
        progress: (done, total, left) => `${done} di ${total}` + (left ? `, circa ${left} alla fine` : ''),
        seconds: (s) => s < 60 ? `${s} s` : `${Math.round(s / 60)} min`,
        allDone: (count) => count === 1 ? 'Un file convertito.' : `${count} file convertiti.`,
    },
};

const italian = (navigator.languages || [navigator.language]).some((l) => l && l.toLowerCase().startsWith('it'))
    && !(navigator.languages || [navigator.language])[0].toLowerCase().startsWith('en');
const text = italian ? texts.it : texts.en;
const $ = (id) => document.getElementById(id);

function megabytes(count) {
    if (count < 1024) return `${count} B`;
    if (count < 1024 * 1024) return `${(count / 1024).toFixed(1)} KiB`;
    return `${(count / 1048576).toFixed(1)} MiB`;
}

// ---- Options, remembered between visits.

const optionsKey = 'notavero-options';

function fillOptions() {
    const letters = $('letters');
    for (const [code, pieces] of languages) letters.add(new Option(`${code} — ${pieces}`, code));
    letters.add(new Option(text.ownLetters, 'own'));
    letters.add(new Option(text.figurines, 'figurines'));
    const source = $('source');
    // The piece rule reads letters of one byte each.
    for (const [code, pieces] of languages)
        if (pieces.split(' ').every((l) => l.length === 1 && l < '\u0080')) source.add(new Option(`${code} — ${pieces}`, code));
    let saved = {};
    try {
        saved = JSON.parse(localStorage.getItem(optionsKey) || '{}');
    } catch (error) {
        saved = {};
    }
    letters.value = 'it';
    source.value = 'en';
    for (const id of ['letters', 'own-letters', 'source', 'notes']) {
        const element = $(id);
        if (typeof saved[id] === 'string') element.value = saved[id];
        if (element.tagName === 'SELECT' && element.selectedIndex < 0) element.selectedIndex = 0;
        element.addEventListener('change', saveOptions);
    }
    showOwnLetters();
    letters.addEventListener('change', showOwnLetters);
}

function showOwnLetters() {
    $('own-letters-row').hidden = $('letters').value !== 'own';
}

function saveOptions() {
    const saved = {};
    for (const id of ['letters', 'own-letters', 'source', 'notes']) saved[id] = $(id).value;
    try {
        localStorage.setItem(optionsKey, JSON.stringify(saved));
    } catch (error) {
        // A browser that keeps nothing still converts.
    }
}

// The one place where the page's options become the run's: the words of
// the command line that would ask for the same listing.
function commandWords(gameName, listingName) {
    const words = [];
    const letters = $('letters').value;
    if (letters === 'own') words.push('--letters', $('own-letters').value);
    else if (letters === 'figurines') words.push('--figurines');
    else words.push('--language', letters);
    words.push('--from', $('source').value, '--notes', $('notes').value);
    words.push('-o', listingName, '--', gameName);
    return words;
}

// club.pgn gives club.txt; a game file that is already .txt keeps its name
// apart from the listing's.
function listingName(gameName) {
    const base = gameName.replace(/\.[^.]*$/, '') || gameName;
    const name = `${base}.txt`;
    return name === gameName ? `${base}-notavero.txt` : name;
}

// The module takes names of at most 255 bytes; a name only shows in its messages.
function shortName(name) {
    const encoder = new TextEncoder();
    while (encoder.encode(name).length > 200) name = name.slice(0, -1);
    return name;
}

// ---- The worker and its queue.

let worker = null;
let queue = [];
let current = null;
let nextId = 1;
let convertedCount = 0;

function hexBytes(hex) {
    const bytes = new Uint8Array(hex.length / 2);
    for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
    return bytes;
}
const moduleBytes = hexBytes(notaveroModuleHex);

function startWorker() {
    const source = new Blob([`(${notaveroWorker.toString()})();`], {type: 'text/javascript'});
    const url = URL.createObjectURL(source);
    worker = new Worker(url);
    URL.revokeObjectURL(url);
    worker.onmessage = (event) => answer(event.data);
    worker.onerror = (event) => {
        event.preventDefault();
        if (current) finish(current, {fault: String(event.message), moduleMemory: 0});
    };
    worker.postMessage({type: 'module', bytes: moduleBytes});
}

// The listing's buffers become Blobs in a worker of their own, so that
// neither the page nor the conversion waits while the browser stores them.
let store = null;

function startStore() {
    const source = 'self.onmessage = (e) => self.postMessage({id: e.data.id, index: e.data.index, '
        + 'blob: new Blob([e.data.part])});';
    const url = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
    store = new Worker(url);
    URL.revokeObjectURL(url);
    store.onmessage = (event) => {
        const {id, index, blob} = event.data;
        if (!current || id !== current.id) return;
        current.parts[index] = blob;
        current.partsStored++;
        if (current.result) complete(current);
    };
}

function enqueue(file, name, pasted) {
    queue.push({id: nextId++, file, name, pasted, listingName: pasted ? 'Notavero.txt' : listingName(name),
                 parts: [], partsSent: 0, partsStored: 0, result: null});
    if (!current) startNext();
}

async function startNext() {
    current = queue.shift() || null;
    if (!current) {
        $('progress-section').hidden = true;
        $('status').textContent = text.allDone(convertedCount);
        return;
    }
    const job = current;
    $('status').textContent = text.converting(job.name);
    showProgress(0, job.file.size, 0);
    $('progress-section').hidden = false;
    // Text never holds a zero byte: one in the first 4 KiB is binary data.
    const start = new Uint8Array(await job.file.slice(0, 4096).arrayBuffer());
    if (job !== current) return;
    if (start.includes(0)) {
        report(job, 'failed', text.notText(job.name));
        return next();
    }
    job.started = performance.now();
    worker.postMessage({type: 'convert', id: job.id, file: job.file,
                        words: commandWords(shortName(job.name), shortName(job.listingName)), italian});
}

function next() {
    current = null;
    startNext();
}

function answer(message) {
    if (!current || message.id !== current.id) return;
    if (message.type === 'listing') {
        store.postMessage({id: current.id, index: current.partsSent++, part: message.part}, [message.part.buffer]);
    } else if (message.type === 'progress') {
        showProgress(message.done, message.total, message.seconds);
        noteFigures(message);
    } else if (message.type === 'done') {
        current.result = message;
        complete(current);
    }
}

// Finishes the run once the listing's last part is stored.
function complete(job) {
    if (job.partsStored === job.partsSent) finish(job, job.result);
}

function showProgress(done, total, seconds) {
    const bar = $('progress');
    bar.max = Math.max(total, 1);
    bar.value = done;
    let left = '';
    if (done > 0 && seconds > 0.5) left = text.seconds(Math.ceil(seconds * (total - done) / done));
    $('progress-text').textContent = text.progress(megabytes(done), megabytes(total), left);
}

function cancel() {
    if (!current) return;
    const job = current;
    worker.terminate();
    startWorker();
    report(job, 'failed', text.cancelled(job.name));
    queue = [];
    next();
}

// The figures of the run under way, or of the last one: what the bench reads.
const figures = {moduleMemory: [], read: 0, seconds: 0, done: 0};
window.notaveroFigures = figures;
function noteFigures(message) {
    if (!figures.moduleMemory.includes(message.moduleMemory)) figures.moduleMemory.push(message.moduleMemory);
    figures.read = message.read ?? message.done;
    figures.seconds = message.seconds;
    figures.readSeconds = message.readSeconds;
    figures.writeSeconds = message.writeSeconds;
}

async function finish(job, result) {
    noteFigures(result);
    figures.done++;
    result.listing = new Blob(job.parts, {type: 'text/plain'});
    job.parts = [];
    figures.pageSeconds = (performance.now() - job.started) / 1000;
    if (result.fault) {
        report(job, 'failed', text.fault(job.name), result.fault);
        return next();
    }
    if (result.status !== 0) {
        report(job, 'failed', text.failed(job.name), result.messages);
        return next();
    }
    showProgress(result.total, result.total, 0);
    convertedCount++;
    const item = report(job, result.total === 0 ? 'warning' : 'done',
                        result.total === 0 ? text.empty(job.name) : text.converted(job.name, megabytes(result.listingSize)),
                        result.messages);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(result.listing);
    link.download = job.listingName;
    link.textContent = text.download(job.listingName);
    link.className = 'download';
    item.append(' ', link);
    if (job.pasted) {
        const copy = document.createElement('button');
        copy.type = 'button';
        copy.textContent = text.copy;
        copy.className = 'copy';
        copy.addEventListener('click', () => copyListing(result.listing));
        item.append(' ', copy);
    }
    const preview = await result.listing.slice(0, 16384).text();
    $('preview').textContent = preview;
    next();
}

async function copyListing(listing) {
    try {
        await navigator.clipboard.writeText(await listing.text());
        $('status').textContent = text.copied;
    } catch (error) {
        $('status').textContent = text.copyFailed;
    }
}

// A line in the results, with the module's own messages below it if any.
function report(job, kind, message, details) {
    const item = document.createElement('li');
    item.className = kind;
    const line = document.createElement('span');
    line.textContent = message;
    item.append(line);
    if (details && details.trim()) {
        const pre = document.createElement('pre');
        pre.className = 'messages';
        pre.textContent = details.trim();
        item.append(pre);
    }
    $('results').append(item);
    $('status').textContent = message;
    return item;
}

// ---- The controls.

function takeFiles(files) {
    for (const file of files) enqueue(file, file.name, false);
}

function setUp() {
    document.documentElement.lang = italian ? 'it' : 'en';
    for (const element of document.querySelectorAll('[data-text]')) element.textContent = text[element.dataset.text];
    fillOptions();
    startWorker();
    startStore();
    $('file-input').addEventListener('change', (event) => {
        takeFiles(event.target.files);
        event.target.value = '';
    });
    $('convert-pasted').addEventListener('click', () => {
        const pasted = $('pasted').value;
        if (pasted === '') {
            $('status').textContent = text.nothingPasted;
            return;
        }
        enqueue(new Blob([pasted]), text.pastedName, true);
    });
    $('cancel').addEventListener('click', cancel);
    const zone = document.body;
    zone.addEventListener('dragover', (event) => {
        event.preventDefault();
        $('drop-zone').classList.add('dragging');
    });
    zone.addEventListener('dragleave', () => $('drop-zone').classList.remove('dragging'));
    zone.addEventListener('drop', (event) => {
        event.preventDefault();
        $('drop-zone').classList.remove('dragging');
        takeFiles(event.dataTransfer.files);
    });
}

setUp();
