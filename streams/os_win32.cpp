// The Windows kernel calls under the streams.
#include <cstring>
#include <windows.h>

#include "streams/os.h"

namespace {

HANDLE nativeHandle(OsHandle handle) { return reinterpret_cast<HANDLE>(handle); }

char protectedName[256];
bool protectsStandardInput;

// Names are kept in UTF-8 and handed to the system's wide calls, so that
// every name a file system holds can be opened, whatever the code page.
struct WideName {
    wchar_t text[256];
};

WideName wideName(const char* name)
{
    WideName wide;
    if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.text, 256) == 0) wide.text[0] = 0;
    return wide;
}

// The protected file, open for its identity only, or INVALID_HANDLE_VALUE
// with the reason in *error. Standard input stays open: *owned tells
// whether to close it.
HANDLE openProtectedFile(DWORD* error, bool* owned)
{
    *owned = !protectsStandardInput;
    if (protectsStandardInput) {
        HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        // A pipe or a console is never a file that a listing could be.
        if (GetFileType(input) != FILE_TYPE_DISK) {
            *error = ERROR_FILE_NOT_FOUND;
            return INVALID_HANDLE_VALUE;
        }
        return input;
    }
    // No access asked for, so no sharing mode stands in the way.
    HANDLE handle = CreateFileW(wideName(protectedName).text, 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) *error = GetLastError();
    return handle;
}

void replaceSlashes(char* name)
{
    for (char* c = name; *c != 0; c++)
        if (*c == '/') *c = '\\';
}

OsHandle failAndClose(HANDLE handle, DWORD error)
{
    CloseHandle(handle);
    lastOsError = error;
    return noHandle;
}

// Which file an open handle reaches: its volume and its index there.
struct FileIdentity {
    DWORD volume;
    uint64_t index;
    bool volumeKnown;
};

// False with the reason in *error when the system cannot tell. A handle
// that answers only for its id is told by that: wine gives a file
// redirected from the host to standard input or output no volume, and at
// worst a file with the same index on another volume is taken for it.
bool identify(HANDLE handle, FileIdentity* identity, DWORD* error)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info)) {
        *identity = {info.dwVolumeSerialNumber,
                     (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true};
        return true;
    }
    *error = GetLastError();
    FILE_ID_INFO id;
    if (!GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) return false;
    uint64_t above = 0;
    memcpy(&identity->index, id.FileId.Identifier, sizeof identity->index);
    memcpy(&above, id.FileId.Identifier + sizeof identity->index, sizeof above);
    if (above != 0) return false; // an id that no index matches
    identity->volume = static_cast<DWORD>(id.VolumeSerialNumber);
    identity->volumeKnown = id.VolumeSerialNumber != 0;
    return true;
}

bool isSameFile(const FileIdentity& a, const FileIdentity& b)
{
    return a.index == b.index && (!a.volumeKnown || !b.volumeKnown || a.volume == b.volume);
}

// 1 when the open file is the protected one, 0 when not or when that file
// does not exist, -1 with the error in *error when it cannot be told.
int isProtectedFile(const FileIdentity& opened, DWORD* error)
{
    if (protectedName[0] == 0 && !protectsStandardInput) return 0;
    bool owned = false;
    HANDLE handle = openProtectedFile(error, &owned);
    if (handle == INVALID_HANDLE_VALUE) return *error == ERROR_FILE_NOT_FOUND ? 0 : -1;
    FileIdentity protectedFile;
    bool known = identify(handle, &protectedFile, error);
    if (owned) CloseHandle(handle);
    if (!known) return -1;
    return isSameFile(protectedFile, opened) ? 1 : 0;
}

// Empties the open listing once it is known not to be the game file.
OsHandle emptyUnlessProtected(HANDLE handle)
{
    if (GetFileType(handle) != FILE_TYPE_DISK) return reinterpret_cast<OsHandle>(handle);
    FileIdentity opened;
    DWORD error = 0;
    if (!identify(handle, &opened, &error)) return failAndClose(handle, error);
    int isProtected = isProtectedFile(opened, &error);
    if (isProtected != 0)
        return failAndClose(handle, isProtected == 1 ? osSameFileError : error);
    if (!SetEndOfFile(handle)) return failAndClose(handle, GetLastError());
    return reinterpret_cast<OsHandle>(handle);
}

} // namespace

OsHandle osStandardHandle(StandardHandle which)
{
    DWORD id = which == StandardHandle::Input    ? STD_INPUT_HANDLE
               : which == StandardHandle::Output ? STD_OUTPUT_HANDLE
                                                 : STD_ERROR_HANDLE;
    return reinterpret_cast<OsHandle>(GetStdHandle(id));
}

bool osIsFolderSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

void osProtectFromWriting(const char* name)
{
    strncpy(protectedName, name, sizeof protectedName - 1);
    replaceSlashes(protectedName);
    protectsStandardInput = name[0] == 0;
}

bool osMayWriteTo(OsHandle handle)
{
    if (GetFileType(nativeHandle(handle)) != FILE_TYPE_DISK) return true;
    FileIdentity opened;
    DWORD error = 0;
    int isProtected = identify(nativeHandle(handle), &opened, &error) ? isProtectedFile(opened, &error) : -1;
    if (isProtected == 0) return true;
    lastOsError = isProtected == 1 ? osSameFileError : error;
    return false;
}

bool osStandardHandleIsOpen(OsHandle handle)
{
    if (handle != 0 && handle != noHandle) return true;
    lastOsError = ERROR_INVALID_HANDLE;
    return false;
}

namespace {

// A folder opened as a file is refused as access denied.
constexpr DWORD folderError = 0x20000002;

// Returns the error of a failed open, told apart where Windows gives one
// number for several causes.
DWORD explainedOpenError(const char* name, bool forWriting, DWORD error)
{
    // A create finds no file only when a folder of the path is missing
    // (through a link, for instance): path not found.
    if (forWriting && error == ERROR_FILE_NOT_FOUND) return ERROR_PATH_NOT_FOUND;
    if (error == ERROR_ACCESS_DENIED) {
        DWORD attributes = GetFileAttributesW(wideName(name).text);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return folderError;
    }
    // The game file, shared with readers only, refuses a writer: if the
    // listing is that file, say so. An open for no access meets no share mode.
    if (forWriting && error == ERROR_SHARING_VIOLATION) {
        HANDLE look = CreateFileW(wideName(name).text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (look != INVALID_HANDLE_VALUE) {
            FileIdentity opened;
            DWORD ignored;
            if (identify(look, &opened, &ignored) && isProtectedFile(opened, &ignored) == 1) error = osSameFileError;
            CloseHandle(look);
        }
    }
    return error;
}

} // namespace

OsHandle osOpenFile(char* name, bool forWriting)
{
    replaceSlashes(name);
    // The listing is not shared: while it is open nobody else may read,
    // write or delete it. The game file is shared with readers only. The
    // handle is inheritable. The listing is opened as it is and emptied only
    // after the check that it is not the game file.
    SECURITY_ATTRIBUTES security = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    DWORD share = forWriting ? 0 : FILE_SHARE_READ;
    HANDLE handle = CreateFileW(wideName(name).text, forWriting ? GENERIC_WRITE : GENERIC_READ, share, &security,
                                forWriting ? OPEN_ALWAYS : OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        lastOsError = explainedOpenError(name, forWriting, GetLastError());
        return noHandle;
    }
    if (forWriting) return emptyUnlessProtected(handle);
    return reinterpret_cast<OsHandle>(handle);
}

int32_t osReadFile(OsHandle handle, uint8_t* buffer, int32_t count)
{
    DWORD done = 0;
    if (!ReadFile(nativeHandle(handle), buffer, static_cast<DWORD>(count), &done, nullptr))
        lastOsError = GetLastError();
    return static_cast<int32_t>(done);
}

int32_t osWriteFile(OsHandle handle, const uint8_t* buffer, int32_t count)
{
    DWORD done = 0;
    if (!WriteFile(nativeHandle(handle), buffer, static_cast<DWORD>(count), &done, nullptr))
        lastOsError = GetLastError();
    return static_cast<int32_t>(done);
}

void osCloseFile(OsHandle handle) { CloseHandle(nativeHandle(handle)); }

bool osIsCharDevice(OsHandle handle) { return GetFileType(nativeHandle(handle)) == FILE_TYPE_CHAR; }

bool osIsTerminal(OsHandle handle)
{
    DWORD mode;
    return GetConsoleMode(nativeHandle(handle), &mode) != 0;
}

bool osIsDiskFile(OsHandle handle) { return GetFileType(nativeHandle(handle)) == FILE_TYPE_DISK; }

uint16_t osRuntimeErrorNumber(uint32_t nativeError)
{
    if (nativeError >= 19 && nativeError <= 31) return static_cast<uint16_t>(nativeError + 131);
    // Held open elsewhere, or the game file itself: access denied.
    if (nativeError == ERROR_SHARING_VIOLATION || nativeError == osSameFileError || nativeError == folderError)
        return 5;
    return static_cast<uint16_t>(nativeError);
}

namespace {

struct CauseRow {
    DWORD error;
    OsCause cause;
};

constexpr CauseRow causeTable[] = {
    {ERROR_FILE_NOT_FOUND, OsCause::NoSuchFile},
    {ERROR_PATH_NOT_FOUND, OsCause::NoSuchFolder},
    {ERROR_DIRECTORY, OsCause::NotAFolder},
    {ERROR_ACCESS_DENIED, OsCause::PermissionDenied},
    {folderError, OsCause::IsAFolder},
    {osSameFileError, OsCause::SameFile},
    {ERROR_SHARING_VIOLATION, OsCause::HeldElsewhere},
    {ERROR_LOCK_VIOLATION, OsCause::HeldElsewhere},
    {ERROR_DISK_FULL, OsCause::DiskFull},
    {ERROR_HANDLE_DISK_FULL, OsCause::DiskFull},
    {ERROR_FILE_TOO_LARGE, OsCause::FileTooLarge},
    {ERROR_BROKEN_PIPE, OsCause::ReaderWentAway},
    {ERROR_NO_DATA, OsCause::ReaderWentAway},
    {ERROR_WRITE_PROTECT, OsCause::ReadOnly},
    {ERROR_TOO_MANY_OPEN_FILES, OsCause::TooManyOpen},
    {ERROR_FILENAME_EXCED_RANGE, OsCause::NameTooLong},
    {ERROR_INVALID_NAME, OsCause::InvalidName},
    {ERROR_INVALID_HANDLE, OsCause::HandleClosed},
    {ERROR_NOT_ENOUGH_MEMORY, OsCause::NoMemory},
    {ERROR_GEN_FAILURE, OsCause::DeviceError},
    {ERROR_NOT_READY, OsCause::NotReady},
};

} // namespace

OsCause osCauseOf(uint32_t nativeError)
{
    for (const CauseRow& row : causeTable)
        if (row.error == nativeError) return row.cause;
    return OsCause::Other;
}
