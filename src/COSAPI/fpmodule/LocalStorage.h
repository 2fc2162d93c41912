#pragma once
// The host-side file stores of the match-on-host modules: an instance owns one
// folder; the class operations create and remove folder trees and read,
// write and encipher whole files. The match-on-host module classes also use
// the class operations directly for the algorithm's decision data.
//
// What the stores keep (templates, decision data, finger images) is private
// to the machine's administrator: folders are created 0700 and files 0600
// whatever the process's umask, and a file is replaced as a whole (written
// to a temporary file beside it, flushed and renamed over it), so a failed
// write never leaves an empty or half-written file in its place.
//
// A folder path ends with "/"; a file path is the folder path followed by
// the file name. Paths hold at most PATH_CAPACITY bytes with their NUL.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "COSReturnCode.h"

// Tests keep the stores away from /etc through this variable: when set (and
// never in a privileged set-id process), a folder under "/etc/" moves below
// it, "/etc/vtfingers/x/" becoming "<value>/vtfingers/x/".
#define LOCALSTORAGE_ROOT_ENV "VTBIO_HOST_FILES_ROOT"

// A heap buffer for file contents that may be secret (templates, images,
// decision data): wiped when released. Allocation failure leaves it empty
// (ok() false). `length` is the part in use, at most size().
class HostFileBytes {
public:
    HostFileBytes() = default;
    explicit HostFileBytes(size_t size);
    ~HostFileBytes();
    HostFileBytes(HostFileBytes&& other) noexcept;
    HostFileBytes& operator=(HostFileBytes&& other) noexcept;
    HostFileBytes(const HostFileBytes&) = delete;
    HostFileBytes& operator=(const HostFileBytes&) = delete;

    bool ok() const { return !m_failed; }
    uint8_t* data() { return m_data.get(); }
    const uint8_t* data() const { return m_data.get(); }
    size_t size() const { return m_size; }

    size_t length = 0;

private:
    void wipe();
    std::unique_ptr<uint8_t[]> m_data;
    size_t m_size = 0;
    bool m_failed = false;
};

class LocalStorage {
public:
    static constexpr size_t PATH_CAPACITY = 2048;
    static constexpr unsigned FOLDER_MODE = 0700;
    static constexpr unsigned FILE_MODE = 0600;

    // Resolves the folder (relative to the executable's folder unless it
    // starts with "/"; moved by LOCALSTORAGE_ROOT_ENV). Never fails: a folder
    // that cannot be resolved leaves what the resolution got so far, possibly
    // nothing. Creates nothing.
    explicit LocalStorage(const std::string& folder);
    virtual ~LocalStorage();

    const std::string& getDirPath() const { return m_dirPath; }

    // A possibly relative path resolved into out (cap bytes with the NUL).
    static COSRet getRealPath(const char* path, char* out, size_t cap);
    // The running executable's folder with its trailing "/".
    static COSRet getAbsolutePath(char* out, size_t cap);
    // Creates every missing folder along path (mode 0700); existing folders
    // are left as they are.
    static COSRet mkdirs(const char* path);
    // Removes the folder with its files and sub-folders. Links and other
    // special entries are never followed nor removed, so a folder holding one
    // stays and the call fails.
    static COSRet rmdirs(const char* path);
    // OK when an entry of any kind (a dangling link too) exists at path,
    // FILE_NOT_FOUND otherwise.
    static COSRet fileExists(const char* path);
    // Removes one entry; a missing one counts as removed.
    static COSRet removeFile(const char* path);
    // Whole-file read: with buf null *len receives the size; otherwise *len
    // holds the capacity on entry and the size on return.
    static COSRet readFile(const char* path, unsigned char* buf, size_t* len);
    // Replaces the file as a whole with len bytes (mode 0600).
    static COSRet writeFile(const char* path, const unsigned char* data, size_t len);
    // The same on a file the caller opened and closes.
    static COSRet readFileData(FILE* f, unsigned char* buf, size_t* len);
    static COSRet writeFileData(FILE* f, const unsigned char* data, size_t len);
    // Enciphered whole files (SM4-CBC, PKCS#7 padding, no header) under the
    // file key. readEncFile reports the plain size; a short buffer gives
    // BUFFER_TOO_SMALL with *len unchanged (the size comes from a call with a
    // null buffer).
    static COSRet readEncFile(FILE* f, unsigned char* buf, size_t* len);
    static COSRet writeEncFile(FILE* f, const unsigned char* data, size_t len);
    // Reads in whole, enciphers or deciphers, and replaces out; in and out may
    // be the same file. A failure leaves out as it was.
    static COSRet encryptFile(const char* in, const char* out);
    static COSRet decryptFile(const char* in, const char* out);

    // The folder a path under "/etc/" stands for on this run (see
    // LOCALSTORAGE_ROOT_ENV); other paths come back as they are.
    static std::string hostFolder(const char* path);
    // OK for a name that may become one part of a host path (a record name, a
    // sensor name); ARGUMENTBAD for null, empty, or one holding "/" or "..".
    static COSRet checkNamePart(const char* name);

protected:
    // SM4-CBC with PKCS#7 padding over n bytes into a new buffer; out.length
    // holds the bytes produced. An empty input is refused (ARGUMENTBAD), a
    // wrong ciphertext gives CRYPTO_FAIL.
    static COSRet cipherBytes(const uint8_t* key, const uint8_t* iv, const uint8_t* in, size_t n, bool encrypt,
                              HostFileBytes& out);
    // The whole file at path into a new buffer: FILE_NOT_FOUND when it cannot
    // be opened or is not a regular file.
    static COSRet readWhole(const char* path, HostFileBytes& out);
    // The names of the regular files in a folder (links are not regular
    // files); FILE_NOT_FOUND when the folder cannot be opened.
    static COSRet listFiles(const char* folder, std::vector<std::string>& names);
    // A path handed out under the output rule: with out null *cap receives
    // the length needed (characters and the NUL); a short *cap gives
    // BUFFER_TOO_SMALL with that length; otherwise the path is copied and
    // *cap holds that length.
    static COSRet pathOut(const std::string& path, char* out, size_t* cap);

private:
    static COSRet transformFile(const char* in, const char* out, bool encrypt);

    std::string m_dirPath;
};
