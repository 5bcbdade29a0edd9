// The files the options name (a recording, an input timeline) are outside
// input: only a regular file of a bounded size is read, so that a folder, a
// device or a pipe never blocks the start or fills the memory; what is quoted
// from their bytes is shown escaped (sdk/os/OSEscaped.h).
#pragma once
#include <cstddef>
#include <string>

// Reads the whole of a regular file of at most `limit` bytes. False with one
// line naming `what` ("the recording") and the path when it cannot be opened
// or read, is a folder, a device or a pipe, or is larger than the limit.
bool HostFile_ReadRegular(const std::string& path, const char* what, size_t limit, std::string* bytes,
                          std::string* error);
// The file a descriptor is open on, as the kernel names it (a file made
// through a link is named where it is, not the link; a memory file as
// "/memfd:NAME (deleted)"); empty when it cannot be told.
std::string HostFile_OfDescriptor(int fd);
