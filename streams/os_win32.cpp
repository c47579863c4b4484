// The Windows kernel calls under the streams.
#include <windows.h>

#include "streams/os.h"

namespace {

HANDLE nativeHandle(OsHandle handle) { return reinterpret_cast<HANDLE>(handle); }

} // namespace

OsHandle osStandardHandle(StandardHandle which)
{
    DWORD id = which == StandardHandle::Input    ? STD_INPUT_HANDLE
               : which == StandardHandle::Output ? STD_OUTPUT_HANDLE
                                                 : STD_ERROR_HANDLE;
    return reinterpret_cast<OsHandle>(GetStdHandle(id));
}

OsHandle osOpenFile(char* name, bool forWriting)
{
    for (char* c = name; *c != 0; c++)
        if (*c == '/') *c = '\\';
    // No sharing: while the file is open nobody else may read, write or
    // delete it. The handle is inheritable.
    SECURITY_ATTRIBUTES security = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE handle = CreateFileA(name, forWriting ? GENERIC_WRITE : GENERIC_READ, 0, &security,
                                forWriting ? CREATE_ALWAYS : OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        lastOsError = GetLastError();
        return noHandle;
    }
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

bool osIsDiskFile(OsHandle handle) { return GetFileType(nativeHandle(handle)) == FILE_TYPE_DISK; }

uint16_t osRuntimeErrorNumber(uint32_t nativeError)
{
    if (nativeError >= 19 && nativeError <= 31) return static_cast<uint16_t>(nativeError + 131);
    if (nativeError == ERROR_SHARING_VIOLATION) return 5; // held open elsewhere: access denied
    return static_cast<uint16_t>(nativeError);
}
