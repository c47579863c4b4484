// Blocks between the streams and the operating system for files on disk,
// and for the standard handles and devices that are not terminals: the
// streams' 256-byte reads are served from a block fetched whole, and their
// write-outs gather in a block that goes out when it is full. Other handles
// (terminals, named pipes) have no block and reach the system on every
// call, as the streams make them.
#pragma once
#include <cstdint>

#include "streams/os.h"

constexpr int32_t fileBlockSize = 64 * 1024;
// Bytes after a block's data that a stream's buffer placed in the block may
// reach past its end (see TextStream::wideSlack); nothing there is read from
// or written to the file.
constexpr int32_t fileBlockSlack = 32;

// Attaches a block to the handle, if one is free. A block on a disk file
// serves whole requests; on a pipe it hands out what the system gave.
void attachBlock(OsHandle handle, bool forWriting);

// The streams' reads and writes: through the handle's block if it has one,
// else straight to the system. Counts and lastOsError as osReadFile and
// osWriteFile give them. A block that fails to go out is dropped, and the
// write that pushed it reports as short.
int32_t readThroughBlock(OsHandle handle, uint8_t* buffer, int32_t count);
int32_t writeThroughBlock(OsHandle handle, const uint8_t* buffer, int32_t count);

// A stream's buffer placed in its file's block, so that its records are not
// copied. takeRecordInBlock returns where the reading handle's block holds
// the next count bytes, which then count as read. roomInBlock returns where
// the writing handle's block has room for the next count bytes: a write-out
// gathered there goes in by gatherInBlock, which returns the room for the
// next one. Each returns null if the block lacks them, or the handle has
// none: the stream then uses its own buffer, through the reads and writes
// above.
uint8_t* takeRecordInBlock(OsHandle handle, int32_t count);
uint8_t* roomInBlock(OsHandle handle, int32_t count);
uint8_t* gatherInBlock(OsHandle handle, int32_t gathered, int32_t count);

// What a window may run through without a stream operation: how many more
// records of count bytes the reading handle's block holds right after the
// record at record, which takeRecordInBlock would hand out with no read; and
// how many write-outs of gathered bytes the writing handle's block takes
// after its room at room, each leaving room for a whole record of count
// bytes, which gatherInBlock would take with no write. 0 where the stream's
// buffer is not the block's last record or room.
int32_t recordsAfterInBlock(OsHandle handle, const uint8_t* record, int32_t count);
int32_t writeOutsInBlock(OsHandle handle, const uint8_t* room, int32_t gathered, int32_t count);

// Takes records records of count bytes at once, as takeRecordInBlock; and
// gathers writeOuts write-outs of gathered bytes, as gatherInBlock. Each
// within what the calls above gave.
void takeRecordsInBlock(OsHandle handle, int32_t records, int32_t count);
void gatherWriteOutsInBlock(OsHandle handle, int32_t writeOuts, int32_t gathered);

// Writes out what the handle's write block holds. False when that came
// out short; lastOsError then holds the reason. True without a block.
bool pushFileBlock(OsHandle handle);

// Writes out what the handle's block holds and frees it. False when that
// came out short; lastOsError then holds the reason.
bool releaseFileBlock(OsHandle handle);

// At a halt: what every write block holds reaches its file, once, so that
// the file holds all the streams wrote out. A second halt, such as a fault
// inside this push, skips it. Signal-safe.
void pushFileBlocksAtHalt();

// Frees every block and forgets a halt's push, for a harness that runs the
// program more than once in one process.
void resetFileBlocks();
