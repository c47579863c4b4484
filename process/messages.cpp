#include "process/messages.h"

#include <cstddef>

#include "process/process_os.h"
#include "process/runtime.h"

Language messageLanguage = English;
CommandLine givenCommandLine;

namespace {

using Row = const char* const[languageCount];

// Every message line starts with the program's name, whatever the
// executable is called.
const char programName[] = "notavero: ";

// The help, one row per line. The option lines mention "/?" only if it works.
const char* const helpLines[][languageCount] = {
    {"Usage: notavero [GAMEFILE] [-o LISTING] [OPTIONS]",
     "Uso: notavero [FILEPARTITE] [-o ELENCO] [OPZIONI]"},
    {"Writes the chess games of GAMEFILE (Portable Game Notation) as a listing",
     "Scrive le partite a scacchi di FILEPARTITE (Portable Game Notation) in un"},
    {"in Italian piece notation: the piece letters K Q R B N become R D T A C",
     "elenco in notazione italiana: i pezzi K Q R B N diventano R D T A C"},
    {"in moves (Nf3, e8=Q), while words and names keep their letters.",
     "nelle mosse (Nf3, e8=Q), mentre parole e nomi restano come sono."},
    {"", ""},
    {"  GAMEFILE        the game file; Partite.pgn in this folder when left out,",
     "  FILEPARTITE     il file delle partite; senza nome, Partite.pgn in questa"},
    {"                  standard input when it is -",
     "                  cartella; con -, lo standard input"},
    {"  -o LISTING      the listing; when left out, Notavero.txt beside the game",
     "  -o ELENCO       l'elenco; senza nome, Notavero.txt accanto al file delle"},
    {"                  file, or standard output when the game file is -;",
     "                  partite, o lo standard output per un file delle partite -;"},
    {"                  standard output when it is -",
     "                  con -, lo standard output"},
    {"  -l, --language LANG",
     "  -l, --language LINGUA"},
    {"                  the listing's piece letters: it (R D T A C, the default),",
     "                  le lettere dei pezzi nell'elenco: it (R D T A C, predefinita),"},
    {"                  en, es, ca, fr, pt, ro, de, da, no, sv, nl, cs, sk, pl, hu,",
     "                  en, es, ca, fr, pt, ro, de, da, no, sv, nl, cs, sk, pl, hu,"},
    {"                  fi, is, et, ru",
     "                  fi, is, et, ru"},
    {"  --letters K,Q,R,B,N",
     "  --letters R,D,T,A,C"},
    {"                  five letters of your own for K Q R B N, any UTF-8 text",
     "                  cinque lettere a scelta per R D T A C, in UTF-8"},
    {"  --figurines     the figurines of printed books (U+2654 to U+2658, UTF-8)",
     "  --figurines     le figurine dei libri stampati (da U+2654 a U+2658, UTF-8)"},
    {"  --from LANG     the game file's own letters, where they are not English",
     "  --from LINGUA   le lettere del file delle partite, se non sono inglesi"},
    {"  --notes keep|inline|drop",
     "  --notes keep|inline|drop"},
    {"                  the [%clk ...] and [%eval ...] notes: on lines of their own",
     "                  le note [%clk ...] e [%eval ...]: su righe a parte (keep,"},
    {"                  (keep, the default), inside the moves' line, or left out",
     "                  predefinito), dentro la riga delle mosse, o tolte"},
    {"  --              ends the options: a name after it may start with -",
     "  --              chiude le opzioni: i nomi dopo possono cominciare con -"},
};
Row helpOptionLine = {"  -h, --help      shows this text and ends",
                      "  -h, --help      mostra questo testo ed esce"};
Row helpOptionLineWindows = {"  -h, --help, /?  shows this text and ends",
                             "  -h, --help, /?  mostra questo testo ed esce"};
const char* const helpEndLines[][languageCount] = {
    {"  -V, --version   shows the version and the licence and ends",
     "  -V, --version   mostra la versione e la licenza ed esce"},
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
    {"", ""},
    {"An older listing is replaced. The exit status is 0 when the listing is",
     "Un elenco precedente viene sostituito. Il codice di uscita vale 0 a elenco"},
    {"complete, 64 for a wrong command line, and otherwise the number of the",
     "completo, 64 per una riga di comando sbagliata, altrimenti il numero"},
    {"run-time error, which the line on standard error explains.",
     "dell'errore di esecuzione, spiegato dalla riga sullo standard error."},
};

const char* const versionLines[][languageCount] = {
    {"notavero 1.0", "notavero 1.0"},
    {"Copyright (c) 2026 the Notavero authors", "Copyright (c) 2026 the Notavero authors"},
    {"MIT licence: anyone may use, copy, change and pass it on, keeping the",
     "Licenza MIT: libero di usarlo, copiarlo, modificarlo e passarlo ad altri,"},
    {"licence with it.", "mantenendo con esso la licenza."},
};

Row seeHelp = {"; see notavero --help", "; vedi notavero --help"};

struct UsageRow {
    UsageProblem problem;
    const char* text[languageCount]; // the word, if any, follows in quotes
};

const UsageRow usageRows[] = {
    {UsageProblem::UnknownOption, {"unknown option ", "opzione sconosciuta "}},
    {UsageProblem::MissingName, {"no file name after ", "manca il nome del file dopo "}},
    {UsageProblem::SecondGameFile,
     {"only one game file may be named, and this is a second one: ",
      "un solo file delle partite alla volta; di troppo: "}},
    {UsageProblem::SecondListing,
     {"only one listing may be named, and this is a second one: ",
      "un solo elenco alla volta; di troppo: "}},
    {UsageProblem::EmptyName, {"an empty file name", "un nome di file vuoto"}},
    {UsageProblem::LongName,
     {"a file name is longer than 255 bytes", "un nome di file supera i 255 byte"}},
    {UsageProblem::MissingValue, {"no value after ", "manca il valore dopo "}},
    {UsageProblem::UnknownLanguage,
     {"no piece letters are known for the language ", "lettere dei pezzi sconosciute per la lingua "}},
    {UsageProblem::UnknownSource,
     {"--from takes a language whose piece letters are Latin letters, not ",
      "--from vuole una lingua con lettere latine per i pezzi, non "}},
    {UsageProblem::BadLetters,
     {"--letters takes five letters K,Q,R,B,N of 1 to 8 bytes each, not ",
      "--letters vuole cinque lettere R,D,T,A,C di 1-8 byte ciascuna, non "}},
    {UsageProblem::UnknownNotes,
     {"--notes takes keep, inline or drop, not ", "--notes vuole keep, inline o drop, non "}},
    {UsageProblem::SecondLetters,
     {"--language, --letters and --figurines each choose the letters; only one may be given: ",
      "--language, --letters e --figurines scelgono le lettere; se ne usa uno solo: "}},
    {UsageProblem::RepeatedOption, {"an option given twice: ", "un'opzione ripetuta: "}},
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

// Why a file operation failed, by run-time error number.
const NumberedText reasonRows[] = {
    {3, {"a folder of its path does not exist", "una cartella del percorso non esiste"}},
    {4, {"too many files are open", "troppi file aperti"}},
    {5,
     {"access is denied: a folder stands there, another program or run holds the file, "
      "or the listing would be the game file itself",
      "accesso negato: al suo posto si trova una cartella, un altro programma tiene "
      "aperto il file, oppure l'elenco sarebbe lo stesso file delle partite"}},
    {6, {"the system gave an invalid handle", "il sistema ha dato un handle non valido"}},
    {8, {"the system has not enough memory to open it",
         "il sistema non ha memoria sufficiente per aprirlo"}},
    {87, {"the system refused the name or the way it was opened",
          "il sistema ha rifiutato il nome o il modo di apertura"}},
    {101, {"a write came out short: the disk is full, the file-size limit was reached, "
           "or the reader of the pipe went away",
           "scrittura incompleta: disco pieno, limite alla dimensione dei file raggiunto, "
           "oppure il lettore della pipe ha chiuso"}},
    {102, {"a stream was used the wrong way; please report it",
           "uno stream usato nel modo sbagliato; per favore segnalalo"}},
    {103, {"a stream was used the wrong way; please report it",
           "uno stream usato nel modo sbagliato; per favore segnalalo"}},
    {104, {"a stream was used the wrong way; please report it",
           "uno stream usato nel modo sbagliato; per favore segnalalo"}},
    {105, {"a stream was used the wrong way; please report it",
           "uno stream usato nel modo sbagliato; per favore segnalalo"}},
    {150, {"the medium is write-protected", "supporto protetto da scrittura"}},
    {152, {"the device is not ready", "dispositivo non pronto"}},
    {162, {"the device reported an input/output error",
           "errore di ingresso/uscita del dispositivo"}},
};
Row otherReason = {"the operating system refused it",
                   "il sistema operativo ha rifiutato l'operazione"};
// Error 2 mentions this folder only if the name has no folder of its own.
Row missingHere = {"there is no such file in this folder", "il file non esiste in questa cartella"};
Row missingThere = {"there is no such file", "il file non esiste"};

Row cannotRead = {"cannot read the game file ", "impossibile leggere il file delle partite "};
Row cannotWrite = {"cannot write the listing ", "impossibile scrivere l'elenco "};
Row fromStandardInput = {"from standard input", "dallo standard input"};
Row toStandardOutput = {"to standard output", "sullo standard output"};
Row cannotStart = {"cannot start", "impossibile avviare il programma"};
Row runTimeError = {" (run-time error ", " (errore di esecuzione "};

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

void put(TextStream& stream, Row row) { put(stream, row[messageLanguage]); }

void putQuoted(TextStream& stream, const char* text)
{
    put(stream, "\"");
    put(stream, text);
    put(stream, "\"");
}

void putNumber(TextStream& stream, uint16_t value)
{
    char digits[6];
    int at = sizeof digits - 1;
    digits[at] = 0;
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    put(stream, digits + at);
}

// Ends the line and hands it to the system at once.
void endMessageLine(TextStream& stream)
{
    put(stream, osMessageLineEnd);
    finishWrite(stream);
}

template <typename Rows> void putLines(TextStream& stream, const Rows& rows)
{
    for (const auto& row : rows) {
        put(stream, row[messageLanguage]);
        endMessageLine(stream);
    }
}

bool hasFolder(const char* name)
{
    for (const char* c = name; *c != 0; c++)
        if (osIsFolderSeparator(*c)) return true;
    return false;
}

void putReason(TextStream& stream, uint16_t number, const char* name)
{
    if (number == 2) {
        put(stream, name[0] != 0 && !hasFolder(name) ? missingHere : missingThere);
        return;
    }
    put(stream, textFor(reasonRows, number, otherReason));
}

void putFileFailure(TextStream& stream, const StreamFailure& failure)
{
    if (failure.stream == nullptr) {
        put(stream, cannotStart);
        put(stream, ": ");
        putReason(stream, haltNumber, "");
        return;
    }
    const char* name = failure.stream->fileName;
    put(stream, failure.writing ? cannotWrite : cannotRead);
    if (name[0] == 0) put(stream, failure.writing ? toStandardOutput : fromStandardInput);
    else putQuoted(stream, name);
    put(stream, ": ");
    putReason(stream, haltNumber, name);
}

void putFault(TextStream& stream)
{
    put(stream, internalError);
    putNumber(stream, haltNumber);
    put(stream, " (");
    put(stream, textFor(faultNames, haltNumber, otherFault));
    put(stream, pleaseReport);
}

} // namespace

void showHelp()
{
    startModules();
    putLines(standardOutput, helpLines);
    put(standardOutput, osTakesSlashQuestion ? helpOptionLineWindows : helpOptionLine);
    endMessageLine(standardOutput);
    putLines(standardOutput, helpEndLines);
    endProgram();
}

void showVersion()
{
    startModules();
    putLines(standardOutput, versionLines);
    endProgram();
}

void showUsageError()
{
    startModules();
    put(standardError, programName);
    for (const UsageRow& row : usageRows) {
        if (row.problem != givenCommandLine.problem) continue;
        put(standardError, row.text[messageLanguage]);
        bool namesTheWord = givenCommandLine.problem != UsageProblem::LongName &&
                            givenCommandLine.problem != UsageProblem::EmptyName;
        if (namesTheWord && givenCommandLine.problemWord != nullptr)
            putQuoted(standardError, givenCommandLine.problemWord);
    }
    put(standardError, seeHelp);
    endMessageLine(standardError);
    // No report: a halt at location 0 just exits with its number.
    haltWithError(usageErrorStatus, 0, nullptr);
}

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
    pendingIoError = pending;
}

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
    finishWrite(standardError);
    osWaitForEnter();
    pendingIoError = pending;
}
