#pragma once
// Whole-file replacement for the driver's own files: the bytes go to a
// temporary file beside the target, reach the disk, and only then is the
// temporary file renamed over the target, so that a reader finds the old
// file or the new one, never a part of either.
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "COSReturnCode.h"

// FILE_NOT_FOUND when the temporary file cannot be made or renamed into
// place, DATA_WRITE_ERROR when the bytes do not all reach the disk (a full
// file system). The temporary file, named after the target with a suffix of
// '.' and six characters, is removed on every failure.
COSRet vtbio_replace_file(const std::string& path, const void* data, size_t size, mode_t mode);
