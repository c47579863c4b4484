// The process's standard handles, which start-up fills in. Until then they
// name no handle, so closing a stream leaves every real handle alone.
#include "streams/text_stream.h"

OsHandle standardInputHandle = noHandle;
OsHandle standardOutputHandle = noHandle;
OsHandle standardErrorHandle = noHandle;
