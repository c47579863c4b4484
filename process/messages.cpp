/*
 * Writes the text the user reads, in English or Italian: help, version, usage errors, halt
 * messages and notes on what was left out. The wording lies in tables with one column per
 * language, indexed by messageLanguage; put, putQuoted and putNumber join the pieces into a line,
 * which endMessageLine ends and sends out. The functions for help, version and usage errors start
 * the modules themselves and do not return, while the message writers do. Those that may run with
 * an I/O error pending set pendingIoError to 0 for their own line and put it back afterwards.
 */
#include "process/messages.h"

#include <cstddef>

#include "process/process_os.h"
#include "process/runtime.h"

// Used as the column index into the text tables, so its values must follow the order of the
// columns, English first, and stay below languageCount.
Language messageLanguage = English;
// Two-character codes, with or without spaces between them, as putLanguageCodes steps through
// them; the help lists what this holds when showHelp runs.
const char* knownLanguageCodes = "";
CommandLine givenCommandLine;

namespace {

using Row = const char* const[languageCount];

// Every message line starts with the program's name, whatever the
// executable is called.
const char programName[] = "notavero: ";

// The help, one row per line, every line under 80 columns. The option
// lines mention "/?" only if it works; the languages come from their table.
const char* const helpLines[][languageCount] = {
    {"Usage: notavero [GAMEFILE...] [-o LISTING] [OPTIONS]",
     "Uso: notavero [FILEPARTITE...] [-o ELENCO] [OPZIONI]"},
    {"Writes the chess games of each GAMEFILE (Portable Game Notation) as a",
     "Scrive le partite a scacchi di ogni FILEPARTITE (Portable Game Notation)"},
    {"listing in Italian piece notation: the piece letters K Q R B N become",
     "in un elenco in notazione italiana: le lettere dei pezzi K Q R B N"},
    {"R D T A C in moves (Nf3, e8=Q), while words and names keep their letters.",
     "diventano R D T A C nelle mosse (Nf3, e8=Q); parole e nomi restano come sono."},
    {"", ""},
    {"  GAMEFILE        a game file; its listing lies beside it, named after it",
     "  FILEPARTITE     un file delle partite; l'elenco gli sta accanto, con il suo"},
    {"                  with .txt (club.pgn gives club.txt, a.txt gives a.txt.txt);",
     "                  nome e .txt (da club.pgn club.txt, da a.txt a.txt.txt);"},
    {"                  - reads standard input; with none, Partite.pgn in this",
     "                  - legge lo standard input; senza nomi, si legge Partite.pgn"},
    {"                  folder is read and Notavero.txt written",
     "                  in questa cartella e si scrive Notavero.txt"},
    {"  -o LISTING      the listing of the one game file; - is standard output,",
     "  -o ELENCO       l'elenco dell'unico file delle partite; - \xC3\xA8 lo standard"},
    {"                  as it is for the game file -",
     "                  output, come per il file delle partite -"},
    {"  -l, --language LANG",
     "  -l, --language LINGUA"},
    {"                  the listing's piece letters: it (R D T A C, the default) or",
     "                  le lettere dei pezzi nell'elenco: it (R D T A C, il valore"},
    {"                  one of the codes below, in any case, with a region or not",
     "                  predefinito) o uno dei codici qui sotto, maiuscolo o no, con"},
    {"                  (DE, pt_BR):",
     "                  o senza regione (DE, pt_BR):"},
};
// Kept apart from helpLines because the language codes are printed between the two, right after
// the line that ends in a colon.
const char* const helpOptionLines[][languageCount] = {
    {"  --letters K,Q,R,B,N",
     "  --letters R,D,T,A,C"},
    {"                  five letters of your own for K Q R B N, in UTF-8",
     "                  cinque lettere a scelta per R D T A C, in UTF-8"},
    {"  --figurines     the figurines of printed books (U+2654 to U+2658, UTF-8)",
     "  --figurines     le figurine dei libri a stampa (da U+2654 a U+2658, UTF-8)"},
    {"  --from LANG     the game file's own letters, where they are not English",
     "  --from LINGUA   le lettere del file delle partite, se non sono inglesi"},
    {"  --notes keep|inline|drop",
     "  --notes keep|inline|drop"},
    {"                  the [%clk ...] and [%eval ...] notes: on lines of their own",
     "                  le note [%clk ...] e [%eval ...]: su righe a parte (keep,"},
    {"                  (keep, the default), inside the moves' line, or left out",
     "                  il valore predefinito), nella riga delle mosse, o tolte"},
    {"  --              ends the options: a name after it may start with -",
     "  --              chiude le opzioni: i nomi dopo possono cominciare con -"},
};
Row helpOptionLine = {"  -h, --help      shows this text and ends",
                      "  -h, --help      mostra questo testo ed esce"};
Row helpOptionLineWindows = {"  -h, --help, /?  shows this text and ends",
                             "  -h, --help, /?  mostra questo testo ed esce"};
// The accented letters are UTF-8 bytes in hex escapes. Such an escape takes in every hex digit
// after it, so a letter from a to f straight after one would need a split literal; here a space
// follows. A row must fill both columns, since a missing text would be a null pointer.
const char* const helpEndLines[][languageCount] = {
    {"  -V, --version   shows the version and the licence and ends",
     "  -V, --version   mostra la versione e la licenza ed esce"},
    {"Long options may be shortened while they stay unique (--fig), and short",
     "Le opzioni lunghe si possono abbreviare finch\xC3\xA9 restano univoche (--fig),"},
    {"ones joined (-hV).",
     "e quelle brevi si possono unire (-hV)."},
    {"", ""},
    {"Examples, on the moves 2. Nf3 Nc6 3. Bb5 { [%clk 0:04:59] } a6:",
     "Esempi, sulle mosse 2. Nf3 Nc6 3. Bb5 { [%clk 0:04:59] } a6:"},
    {"  notavero club.pgn                     2. Cf3 Cc6 3. Ab5 {",
     "  notavero club.pgn                     2. Cf3 Cc6 3. Ab5 {"},
    {"                                        [%clk 0:04:59] (on a line of its own)",
     "                                        [%clk 0:04:59] (su una riga a parte)"},
    {"  notavero club.pgn -l de               2. Sf3 Sc6 3. Lb5 ...",
     "  notavero club.pgn -l de               2. Sf3 Sc6 3. Lb5 ..."},
    {"  notavero club.pgn --letters K,D,T,L,S 2. Sf3 Sc6 3. Lb5 ...",
     "  notavero club.pgn --letters K,D,T,L,S 2. Sf3 Sc6 3. Lb5 ..."},
    {"  notavero club.pgn --figurines         2. (U+2658)f3 (U+2658)c6 ...",
     "  notavero club.pgn --figurines         2. (U+2658)f3 (U+2658)c6 ..."},
    {"  notavero club.pgn --from it -l en     reads 2. Cf3 Cc6, writes 2. Nf3 Nc6",
     "  notavero club.pgn --from it -l en     legge 2. Cf3 Cc6, scrive 2. Nf3 Nc6"},
    {"  notavero club.pgn --notes inline      3. Ab5 { [%clk 0:04:59] } a6",
     "  notavero club.pgn --notes inline      3. Ab5 { [%clk 0:04:59] } a6"},
    {"  notavero club.pgn --notes drop        3. Ab5 a6",
     "  notavero club.pgn --notes drop        3. Ab5 a6"},
    {"  notavero *.pgn                        one listing for each game file",
     "  notavero *.pgn                        un elenco per ogni file delle partite"},
    {"", ""},
    {"A game file that cannot be read leaves every file as it was; an older",
     "Un file delle partite che non si pu\xC3\xB2 leggere lascia ogni file com'era; un"},
    {"listing is replaced. Of several game files, one that fails has its",
     "elenco precedente viene sostituito. Tra pi\xC3\xB9 file delle partite, quello che"},
    {"message and the next one follows. The exit status is 0 when every listing",
     "non riesce ha il suo messaggio e si passa al successivo. Il codice di uscita"},
    {"is complete, 64 for a wrong command line, and otherwise the number of the",
     "vale 0 se ogni elenco \xC3\xA8 completo, 64 per una riga di comando sbagliata,"},
    {"first run-time error, which the line on standard error explains.",
     "altrimenti il numero del primo errore di esecuzione, spiegato sullo"},
    {"", "standard error."},
};

const char* const versionLines[][languageCount] = {
    {"notavero " NOTAVERO_VERSION, "notavero " NOTAVERO_VERSION},
    {"Copyright (c) 2026 the Notavero authors", "Copyright (c) 2026 gli autori di Notavero"},
    {"MIT licence: anyone may use, copy, change and pass it on, keeping the",
     "Licenza MIT: chiunque pu\xC3\xB2 usarlo, copiarlo, modificarlo e distribuirlo,"},
    {"licence with it.", "purch\xC3\xA9 sia accompagnato dalla licenza."},
};

Row seeHelp = {"; see notavero --help", "; vedi notavero --help"};

struct UsageRow {
    UsageProblem problem;
    const char* text[languageCount]; // the word, if any, follows in quotes
};

// A text ends in a space where showUsageError puts the quoted word after it; the one for EmptyName
// does not, as no word follows. A problem without a row would print no explanation, only the
// program's name and the pointer to the help.
const UsageRow usageRows[] = {
    {UsageProblem::UnknownOption, {"unknown option ", "opzione sconosciuta "}},
    {UsageProblem::MissingName, {"no file name after ", "manca il nome del file dopo "}},
    {UsageProblem::EmptyName, {"an empty file name", "un nome di file vuoto"}},
    {UsageProblem::LongName,
     {"a file name is longer than 255 bytes: ", "un nome di file supera i 255 byte: "}},
    {UsageProblem::LongListingName,
     {"the listing's name made from this game file would be longer than 255 bytes (name it "
      "with -o): ",
      "il nome dell'elenco ricavato da questo file delle partite supererebbe i 255 byte (lo si "
      "indichi con -o): "}},
    {UsageProblem::MissingValue, {"no value after ", "manca il valore dopo "}},
    {UsageProblem::UnknownLanguage,
     {"no piece letters are known for the language ", "lettere dei pezzi sconosciute per la lingua "}},
    {UsageProblem::UnknownSource,
     {"--from takes a language whose piece letters are Latin letters, not ",
      "--from vuole una lingua con lettere latine per i pezzi, non "}},
    {UsageProblem::BadLetters,
     {"--letters takes five letters K,Q,R,B,N in UTF-8, of 1 to 8 bytes each, not ",
      "--letters vuole cinque lettere R,D,T,A,C in UTF-8, di 1-8 byte ciascuna, non "}},
    {UsageProblem::UnknownNotes,
     {"--notes takes keep, inline or drop, not ", "--notes vuole keep, inline o drop, non "}},
    {UsageProblem::SecondLetters,
     {"--language, --letters and --figurines each choose the letters; only one may be given: ",
      "--language, --letters e --figurines scelgono le lettere; se ne pu\xC3\xB2 usare una sola: "}},
    {UsageProblem::RepeatedOption, {"an option given twice: ", "un'opzione data due volte: "}},
    {UsageProblem::ListingOfSeveral,
     {"-o names the listing of one game file, and several are given: ",
      "-o indica l'elenco di un solo file delle partite, e ne sono dati diversi: "}},
    {UsageProblem::StandardInputAmongOthers,
     {"standard input cannot be one of several game files: ",
      "lo standard input non pu\xC3\xB2 essere uno fra pi\xC3\xB9 file delle partite: "}},
};

// The text for a run-time error number.
struct NumberedText {
    uint16_t number;
    const char* text[languageCount];
};

// Returns the row's text for number, or otherwise if no row has it.
template <std::size_t count>
const char* textFor(const NumberedText (&rows)[count], uint16_t number, Row otherwise)
{
    for (const NumberedText& row : rows)
        if (row.number == number) return row.text[messageLanguage];
    return otherwise[messageLanguage];
}

// Why a file operation failed, by the platform's cause.
struct CauseText {
    OsCause cause;
    const char* text[languageCount];
};

// OsCause::Other has no row, so causeText returns null for it and putReason goes on to the texts
// by number. A cause added without a row here falls through in the same way.
const CauseText causeTexts[] = {
    {OsCause::NoSuchFile, {"there is no such file", "il file non esiste"}},
    {OsCause::NoSuchFolder, {"a folder of its path does not exist", "una cartella del percorso non esiste"}},
    {OsCause::NotAFolder, {"a part of its path is not a folder", "una parte del percorso non \xC3\xA8 una cartella"}},
    {OsCause::PermissionDenied, {"permission denied", "permesso negato"}},
    {OsCause::IsAFolder, {"a folder stands there", "al suo posto c'\xC3\xA8 una cartella"}},
    {OsCause::SameFile,
     {"the listing would be the game file itself", "l'elenco sarebbe lo stesso file delle partite"}},
    {OsCause::HeldElsewhere,
     {"another program or run holds the file", "un altro programma o un'altra esecuzione tiene il file"}},
    {OsCause::DiskFull, {"the disk is full", "il disco \xC3\xA8 pieno"}},
    {OsCause::FileTooLarge,
     {"the file-size limit was reached", "\xC3\xA8 stato raggiunto il limite alla dimensione dei file"}},
    {OsCause::ReaderWentAway, {"the reader of the pipe went away", "il lettore della pipe ha chiuso"}},
    {OsCause::ReadOnly, {"the file system is read-only", "il file system \xC3\xA8 di sola lettura"}},
    {OsCause::TooManyOpen, {"too many files are open", "troppi file aperti"}},
    {OsCause::NameTooLong, {"the name is too long for the system", "il nome \xC3\xA8 troppo lungo per il sistema"}},
    {OsCause::InvalidName, {"the system allows no such name", "il sistema non ammette un nome cos\xC3\xAC"}},
    {OsCause::LinkLoop, {"too many symbolic links in its path", "troppi collegamenti simbolici nel percorso"}},
    {OsCause::HandleClosed, {"it is closed", "\xC3\xA8 chiuso"}},
    {OsCause::NoMemory, {"the system has not enough memory", "il sistema non ha memoria sufficiente"}},
    {OsCause::DeviceError,
     {"the device reported an input/output error", "errore di ingresso/uscita del dispositivo"}},
    {OsCause::NotReady, {"the device is not ready", "dispositivo non pronto"}},
};

// Why, by run-time error number, where the platform gave no cause: the
// cause the number stands for, or a text of its own.
struct NumberedCause {
    uint16_t number;
    OsCause cause;
};
// For example, number 8 with no known system cause becomes NoMemory and reads "the system has not
// enough memory". A number must not stand here twice: putReason goes through all the rows, so the
// last match would win.
const NumberedCause causeRows[] = {
    {3, OsCause::NoSuchFolder}, {4, OsCause::TooManyOpen}, {8, OsCause::NoMemory},
    {152, OsCause::NotReady},   {162, OsCause::DeviceError},
};
// Reached only if neither the system's code nor causeRows gave a cause with a text. Number 5 with
// the known cause PermissionDenied shows that cause's text, not the one here.
const NumberedText reasonRows[] = {
    {5, {"access is denied", "accesso negato"}},
    {6, {"the system gave an invalid handle", "il sistema ha dato un handle non valido"}},
    {87, {"the system refused the name or the way it was opened",
          "il sistema ha rifiutato il nome o il modo di apertura"}},
    {101, {"a write came out short", "scrittura incompleta"}},
    {150, {"the medium is write-protected", "supporto protetto da scrittura"}},
};
// 102 to 105: a stream used out of its order, which only a fault of the
// program can bring.
Row misusedStream = {"a stream was used the wrong way; please report it",
                     "uno stream usato nel modo sbagliato; per favore segnalalo"};
Row otherReason = {"the operating system refused it",
                   "il sistema operativo ha rifiutato l'operazione"};
// Error 2 mentions this folder only if the name has no folder of its own.
Row missingHere = {"there is no such file in this folder", "il file non esiste in questa cartella"};

// These pieces are joined as they stand, so their spaces and punctuation matter: a space ends this
// one because a name or "from standard input" follows, and none ends cannotWriteOutput, which a
// colon follows.
Row cannotRead = {"cannot read the game file ", "impossibile leggere il file delle partite "};
Row cannotWrite = {"cannot write the listing ", "impossibile scrivere l'elenco "};
Row cannotWriteOutput = {"cannot write to standard output", "impossibile scrivere sullo standard output"};
Row fromStandardInput = {"from standard input", "dallo standard input"};
Row toStandardOutput = {"to standard output", "sullo standard output"};
Row cannotStart = {"cannot start", "impossibile avviare il programma"};
Row runTimeError = {" (run-time error ", " (errore di esecuzione "};
// Follows the file's name directly, hence the colon at its start; the count of bytes comes next,
// and bytesLeftOut ends the line.
Row endedByByte26 = {": a byte 26 (end of text) at a line's start ended the data; ",
                     ": un byte 26 (fine del testo) a inizio riga ha chiuso i dati; "};
Row bytesLeftOut = {" bytes after it were left out of the listing",
                    " byte successivi sono stati esclusi dall'elenco"};
Row standardInputName = {"standard input", "standard input"};
Row filesLeft = {"not converted after the fault: ", "non convertiti dopo l'eccezione: "};

// The numbers are those the platforms' fault tables assign. One added there needs a name here, or
// putFault shows it as "processor fault".
const NumberedText faultNames[] = {
    {200, {"division by zero", "divisione per zero"}},
    {201, {"array bounds exceeded", "limiti di un array superati"}},
    {202, {"stack overflow", "stack esaurito"}},
    {205, {"floating-point overflow", "overflow in virgola mobile"}},
    {206, {"floating-point underflow", "underflow in virgola mobile"}},
    {207, {"invalid floating-point operation", "operazione non valida in virgola mobile"}},
    {215, {"integer overflow", "overflow intero"}},
    {216, {"access violation", "violazione di accesso"}},
    {217, {"illegal instruction", "istruzione non consentita"}},
};
Row otherFault = {"processor fault", "eccezione del processore"};
Row internalError = {"internal error ", "errore interno "};
Row pleaseReport = {"); please report it with the lines above",
                    "); per favore segnalalo con le righe qui sopra"};

Row pressEnter = {"Press Enter to close", "Premere Invio per chiudere"};

void put(TextStream& stream, const char* text) { writeText(0, stream, text); }

// A row decays to a pointer to pointers and a plain string to a pointer to characters, so the
// compiler tells the two overloads apart.
void put(TextStream& stream, Row row) { put(stream, row[messageLanguage]); }

// A name in double quotes, as one line whatever it holds: a quote, and on
// a system whose folders are not split by it a backslash, gets a backslash
// before it; a control byte is written as \n, \r, \t or \xHH.
void putQuoted(TextStream& stream, const char* text)
{
    // Room for the longest result, a backslash, x, two digits and the closing zero: 5 bytes.
    char shown[8];
    put(stream, "\"");
    // The bytes are tested as unsigned: where char is signed, the first byte of an accented UTF-8
    // letter, such as 0xC3, would count as below 0x20 and be escaped. So accented names pass
    // unchanged, while byte 0x1B is written as \x1B, the 1 from its high four bits and the B from
    // its low four.
    for (const char* c = text; *c != 0; c++) {
        auto byte = static_cast<uint8_t>(*c);
        char* at = shown;
        if (byte == '"' || (byte == '\\' && !osIsFolderSeparator('\\'))) {
            *at++ = '\\';
            *at++ = *c;
        } else if (byte < 0x20 || byte == 0x7F) {
            *at++ = '\\';
            if (byte == '\n') *at++ = 'n';
            else if (byte == '\r') *at++ = 'r';
            else if (byte == '\t') *at++ = 't';
            else {
                *at++ = 'x';
                *at++ = "0123456789ABCDEF"[byte >> 4];
                *at++ = "0123456789ABCDEF"[byte & 15];
            }
        } else {
            *at++ = *c;
        }
        *at = 0;
        put(stream, shown);
    }
    put(stream, "\"");
}

void putNumber(TextStream& stream, uint64_t value)
{
    // The largest 64-bit value, 18446744073709551615, has 20 digits; the last byte is for the
    // zero, which formatDecimal does not write.
    char digits[21];
    *formatDecimal(digits, value) = 0;
    put(stream, digits);
}

// Ends the line and hands it to the system at once.
void endMessageLine(TextStream& stream)
{
    put(stream, osMessageLineEnd);
    finishWrite(stream);
}

// A template because the tables differ in length, and a reference to the array keeps that length
// for the loop.
template <typename Rows> void putLines(TextStream& stream, const Rows& rows)
{
    for (const auto& row : rows) {
        put(stream, row[messageLanguage]);
        endMessageLine(stream);
    }
}

// The codes of the known languages, as many to a line as fit in 80 columns.
void putLanguageCodes(TextStream& stream)
{
    const char indent[] = "                  ";
    int32_t column = 0;
    // Each step takes two characters, so a code of another length would put the loop out of step,
    // and a single character at the end would carry it past the closing zero. Spaces are skipped
    // before a code, so the end has to be tested again after them.
    for (const char* code = knownLanguageCodes; *code != 0; code += 2) {
        while (*code == ' ') code++;
        if (*code == 0) break;
        const char pair[3] = {code[0], code[1], 0};
        put(stream, column == 0 ? indent : " ");
        column += column == 0 ? static_cast<int32_t>(sizeof indent - 1) : 1;
        put(stream, pair);
        column += 2;
        // With the 18-space indent the first code ends at column 20 and each further one adds 3,
        // so the 19th ends at 74 and the 20th at 77, where the line is closed; a 21st would reach
        // 80.
        if (column > 74) {
            endMessageLine(stream);
            column = 0;
        }
    }
    // A line that was just closed leaves column at 0, so a list that exactly fills its last line
    // adds no blank one.
    if (column != 0) endMessageLine(stream);
}

// Lets putReason decide whether to say "in this folder": "club.pgn" has no folder of its own,
// "games/club.pgn" has one.
bool hasFolder(const char* name)
{
    for (const char* c = name; *c != 0; c++)
        if (osIsFolderSeparator(*c)) return true;
    return false;
}

const char* causeText(OsCause cause)
{
    for (const CauseText& row : causeTexts)
        if (row.cause == cause) return row.text[messageLanguage];
    return nullptr;
}

// The system's own code is tried first, and the run-time number only fills in when that code is 0
// or maps to Other. Number 5 without a system code finds no row in causeRows, so causeText returns
// null and reasonRows gives "access is denied".
void putReason(TextStream& stream, uint16_t number, uint32_t osError, const char* name)
{
    OsCause cause = osError != 0 ? osCauseOf(osError) : OsCause::Other;
    if (cause == OsCause::Other)
        for (const NumberedCause& row : causeRows)
            if (row.number == number) cause = row.cause;
    // Tested before the other causes so that a missing file can be said to be missing from this
    // folder; an empty name, or one with a folder, gets the general text.
    if (number == 2 || cause == OsCause::NoSuchFile) {
        put(stream, name[0] != 0 && !hasFolder(name) ? missingHere[messageLanguage] : causeText(OsCause::NoSuchFile));
    } else if (const char* text = causeText(cause)) {
        put(stream, text);
    } else if (number >= 102 && number <= 105) {
        put(stream, misusedStream);
    } else {
        put(stream, textFor(reasonRows, number, otherReason));
    }
}

void putFileFailure(TextStream& stream, const StreamFailure& failure)
{
    if (failure.stream == nullptr) {
        put(stream, cannotStart);
        put(stream, ": ");
        putReason(stream, haltNumber, 0, "");
        return;
    }
    const char* name = failure.stream->fileName;
    // The stream itself is compared, not its name: the sentence for standardOutput already says
    // where it writes. Another stream with an empty name gets its "from" or "to" text below.
    if (failure.stream == &standardOutput) {
        put(stream, cannotWriteOutput);
    } else {
        put(stream, failure.writing ? cannotWrite : cannotRead);
        if (name[0] == 0) put(stream, failure.writing ? toStandardOutput : fromStandardInput);
        else putQuoted(stream, name);
    }
    put(stream, ": ");
    putReason(stream, haltNumber, failure.osError, name);
}

// For number 200 this writes: internal error 200 (division by zero); please report it with the
// lines above.
void putFault(TextStream& stream)
{
    put(stream, internalError);
    putNumber(stream, haltNumber);
    put(stream, " (");
    put(stream, textFor(faultNames, haltNumber, otherFault));
    put(stream, pleaseReport);
}

// Ends a run that wrote only to standard output: with the write's error,
// if one came, as a halt with its report and message.
[[noreturn]] void endWritingOutput()
{
    checkIo();
    endProgram();
}

} // namespace

// Writes the digits without a closing zero and returns the place after the last one, so the caller
// can end the string or write on; out needs room for up to 20 characters.
char* formatDecimal(char* out, uint64_t value)
{
    char reversed[20];
    int count = 0;
    // The digits come lowest first and are then copied back to front: 305 is stored as 5, 0, 3.
    // The test stands at the end of the loop so that 0 still gives one digit.
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) *out++ = reversed[--count];
    return out;
}

void showHelp()
{
    startModules();
    putLines(standardOutput, helpLines);
    putLanguageCodes(standardOutput);
    putLines(standardOutput, helpOptionLines);
    put(standardOutput, osTakesSlashQuestion ? helpOptionLineWindows : helpOptionLine);
    endMessageLine(standardOutput);
    putLines(standardOutput, helpEndLines);
    endWritingOutput();
}

void showVersion()
{
    startModules();
    putLines(standardOutput, versionLines);
    endWritingOutput();
}

// An unknown option --foo gives: notavero: unknown option "--foo"; see notavero --help. The
// problem and its word are read from givenCommandLine, so both must be set before the call.
void showUsageError()
{
    startModules();
    put(standardError, programName);
    for (const UsageRow& row : usageRows) {
        if (row.problem != givenCommandLine.problem) continue;
        put(standardError, row.text[messageLanguage]);
        bool namesTheWord = givenCommandLine.problem != UsageProblem::EmptyName;
        if (namesTheWord && givenCommandLine.problemWord != nullptr)
            putQuoted(standardError, givenCommandLine.problemWord);
    }
    put(standardError, seeHelp);
    endMessageLine(standardError);
    // No report: a halt at location 0 just exits with its number.
    haltWithError(usageErrorStatus, 0, nullptr);
}

// The names are quoted so that one with spaces in it still reads as a single name in the list. The
// pending error is set aside while the line is written and put back for the code that still has to
// act on it.
void writeFilesLeft(const char* const* names, int32_t count)
{
    uint16_t pending = pendingIoError;
    pendingIoError = 0;
    put(standardError, programName);
    put(standardError, filesLeft);
    for (int32_t i = 0; i < count; i++) {
        if (i > 0) put(standardError, " ");
        putQuoted(standardError, names[i]);
    }
    endMessageLine(standardError);
    pendingIoError = pending;
}

// The failure is read only if isIoHalt is true; a fault's line is made from haltNumber alone.
// Number 101 with a full disk gives: notavero: cannot write the listing "club.txt": the disk is
// full (run-time error 101).
void writeHaltMessage(const StreamFailure& failure, bool isIoHalt)
{
    // Try the line whatever error the report hit, then restore the report's
    // pending error.
    uint16_t pending = pendingIoError;
    pendingIoError = 0;
    put(standardError, programName);
    if (isIoHalt) {
        putFileFailure(standardError, failure);
        put(standardError, runTimeError);
        putNumber(standardError, haltNumber);
        put(standardError, ")");
    } else {
        putFault(standardError);
    }
    endMessageLine(standardError);
    // An error met by this line itself is dropped here in favour of the earlier one.
    pendingIoError = pending;
}

// A count of 1 means that this process is alone on its console, whose window would close with it
// and take the message away. With a shell attached as well the count is 2, and the text stays
// readable without a wait. Redirected input has nobody to press Enter.
bool waitsBeforeClosing(uint16_t exitStatus, uint32_t consoleProcesses, bool inputIsConsole)
{
    return exitStatus != 0 && consoleProcesses == 1 && inputIsConsole;
}

void holdConsoleIfFailed(uint16_t exitStatus)
{
    if (exitStatus == 0) return;
    ConsoleFacts console = osConsoleFacts();
    if (!waitsBeforeClosing(exitStatus, console.processCount, console.inputIsConsole)) return;
    uint16_t pending = pendingIoError;
    pendingIoError = 0;
    put(standardError, pressEnter);
    // Sent without a line end, so the cursor stays after the prompt. It has to be out before the
    // wait, or the program would stand still without showing why.
    finishWrite(standardError);
    osWaitForEnter();
    pendingIoError = pending;
}

// An empty gameFile stands for standard input, which is named without quotes so that it cannot be
// taken for a file of that name.
void writeDataLeftOut(const char* gameFile, uint64_t bytesLeft)
{
    put(standardError, programName);
    if (gameFile[0] == 0) put(standardError, standardInputName);
    else putQuoted(standardError, gameFile);
    put(standardError, endedByByte26);
    putNumber(standardError, bytesLeft);
    put(standardError, bytesLeftOut);
    endMessageLine(standardError);
}
