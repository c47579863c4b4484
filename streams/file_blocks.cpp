#include "streams/file_blocks.h"

#include <algorithm>
#include <cstring>

namespace {

struct FileBlock {
    bool inUse;
    bool forWriting;
    bool wholeRequests; // a disk file, which gives all it has
    OsHandle handle;
    int32_t position;  // reading: next byte to hand out; writing: bytes gathered
    int32_t fillLevel; // reading: bytes the last fetch brought
    uint8_t data[fileBlockSize + fileBlockSlack];
};

// The program holds two files open at once: the game file and the listing.
// A file opened while both are taken goes without a block.
constexpr int fileBlockCount = 2;
FileBlock fileBlocks[fileBlockCount];
bool pushedAtHalt = false;

FileBlock* blockOf(OsHandle handle)
{
    // The handle first: it tells the blocks apart at once.
    for (FileBlock& block : fileBlocks)
        if (block.handle == handle && block.inUse) return &block;
    return nullptr;
}

// Signal-safe. True when all of it went out; what did not is dropped.
bool writeOutBlock(FileBlock& block)
{
    int32_t waiting = block.position;
    block.position = 0;
    return waiting == 0 || osWriteFile(block.handle, block.data, waiting) == waiting;
}

} // namespace

void attachBlock(OsHandle handle, bool forWriting)
{
    for (FileBlock& block : fileBlocks) {
        if (block.inUse) continue;
        block.inUse = true;
        block.forWriting = forWriting;
        block.wholeRequests = osIsDiskFile(handle);
        block.handle = handle;
        block.position = 0;
        block.fillLevel = 0;
        return;
    }
}

namespace {

// The parts of a read and a write that reach the system, apart from the
// common case, so that the common case sets up little.
[[gnu::noinline]] int32_t readThroughBlockSlow(FileBlock* block, OsHandle handle, uint8_t* buffer,
                                               int32_t count)
{
    if (block == nullptr) return osReadFile(handle, buffer, count);
    // A whole request is served, as the system serves one from a disk file;
    // a pipe's reader gets what has come so far.
    int32_t done = 0;
    while (done < count && (done == 0 || block->wholeRequests)) {
        if (block->position >= block->fillLevel) {
            block->fillLevel = osReadFile(handle, block->data, fileBlockSize);
            block->position = 0;
            if (lastOsError != 0) {
                block->fillLevel = 0;
                return 0; // a failed read brings nothing
            }
            if (block->fillLevel == 0) break;
        }
        int32_t part = std::min(count - done, block->fillLevel - block->position);
        memcpy(buffer + done, block->data + block->position, static_cast<size_t>(part));
        block->position += part;
        done += part;
    }
    return done;
}

[[gnu::noinline]] int32_t writeThroughBlockSlow(FileBlock* block, OsHandle handle, const uint8_t* buffer,
                                                int32_t count)
{
    if (block == nullptr) return osWriteFile(handle, buffer, count);
    int32_t done = 0;
    while (done < count) {
        // A full block goes out only when more comes, so that the failure
        // of its write falls to a write that can report it as short.
        if (block->position == fileBlockSize && !writeOutBlock(*block)) return done;
        int32_t part = std::min(count - done, fileBlockSize - block->position);
        memcpy(block->data + block->position, buffer + done, static_cast<size_t>(part));
        block->position += part;
        done += part;
    }
    return done;
}

} // namespace

int32_t readThroughBlock(OsHandle handle, uint8_t* buffer, int32_t count)
{
    FileBlock* block = blockOf(handle);
    if (block == nullptr || block->fillLevel - block->position < count)
        return readThroughBlockSlow(block, handle, buffer, count);
    memcpy(buffer, block->data + block->position, static_cast<size_t>(count));
    block->position += count;
    return count;
}

int32_t writeThroughBlock(OsHandle handle, const uint8_t* buffer, int32_t count)
{
    FileBlock* block = blockOf(handle);
    if (block == nullptr || fileBlockSize - block->position < count)
        return writeThroughBlockSlow(block, handle, buffer, count);
    memcpy(block->data + block->position, buffer, static_cast<size_t>(count));
    block->position += count;
    return count;
}

uint8_t* takeRecordInBlock(OsHandle handle, int32_t count)
{
    FileBlock* block = blockOf(handle);
    if (block == nullptr || block->fillLevel - block->position < count) return nullptr;
    uint8_t* record = block->data + block->position;
    block->position += count;
    return record;
}

uint8_t* roomInBlock(OsHandle handle, int32_t count)
{
    FileBlock* block = blockOf(handle);
    if (block == nullptr || fileBlockSize - block->position < count) return nullptr;
    return block->data + block->position;
}

// The block had room for all that was gathered: nothing goes out here, as
// through writeThroughBlock.
uint8_t* gatherInBlock(OsHandle handle, int32_t gathered, int32_t count)
{
    FileBlock* block = blockOf(handle);
    block->position += gathered;
    if (fileBlockSize - block->position < count) return nullptr;
    return block->data + block->position;
}

int32_t recordsAfterInBlock(OsHandle handle, const uint8_t* record, int32_t count)
{
    FileBlock* block = blockOf(handle);
    if (block == nullptr || record + count != block->data + block->position) return 0;
    return (block->fillLevel - block->position) / count;
}

int32_t writeOutsInBlock(OsHandle handle, const uint8_t* room, int32_t gathered, int32_t count)
{
    FileBlock* block = blockOf(handle);
    if (block == nullptr || room != block->data + block->position) return 0;
    return std::max(fileBlockSize - block->position - count, 0) / gathered;
}

void takeRecordsInBlock(OsHandle handle, int32_t records, int32_t count)
{
    blockOf(handle)->position += records * count;
}

void gatherWriteOutsInBlock(OsHandle handle, int32_t writeOuts, int32_t gathered)
{
    blockOf(handle)->position += writeOuts * gathered;
}

bool pushFileBlock(OsHandle handle)
{
    FileBlock* block = blockOf(handle);
    return block == nullptr || !block->forWriting || writeOutBlock(*block);
}

bool releaseFileBlock(OsHandle handle)
{
    FileBlock* block = blockOf(handle);
    if (block == nullptr) return true;
    bool allOut = !block->forWriting || writeOutBlock(*block);
    block->inUse = false;
    return allOut;
}

void pushFileBlocksAtHalt()
{
    if (pushedAtHalt) return;
    pushedAtHalt = true;
    for (FileBlock& block : fileBlocks)
        if (block.inUse && block.forWriting) writeOutBlock(block);
}

void resetFileBlocks()
{
    for (FileBlock& block : fileBlocks) block.inUse = false;
    pushedAtHalt = false;
}
