// Blocks between the streams and the operating system for files on disk:
// the streams' 256-byte reads are served from a block fetched whole, and
// their write-outs gather in a block that goes out when it is full. Other
// handles (consoles, pipes, devices, the standard handles) have no block
// and reach the system on every call, as the streams make them.
#pragma once
#include <cstdint>

#include "streams/os.h"

constexpr int32_t fileBlockSize = 64 * 1024;

// Gives a disk file opened by name a block, while one is free.
void attachFileBlock(OsHandle handle, bool forWriting);

// The streams' reads and writes: through the handle's block if it has one,
// else straight to the system. Counts and lastOsError as osReadFile and
// osWriteFile give them. A block that fails to go out is dropped, and the
// write that pushed it reports as short.
int32_t readThroughBlock(OsHandle handle, uint8_t* buffer, int32_t count);
int32_t writeThroughBlock(OsHandle handle, const uint8_t* buffer, int32_t count);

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
