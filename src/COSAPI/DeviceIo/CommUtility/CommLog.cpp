#include "CommLog.h"

#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

const char* const kDefaultIdent = "veltrane";

// The syslog connection is process-wide; serialising open-write-close keeps a
// record from going out under another caller's tag.
std::mutex g_logMutex;

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using MessageBuffer = std::unique_ptr<char, FreeDeleter>;

MessageBuffer allocMessage() {
    return MessageBuffer(static_cast<char*>(std::malloc(COMMLOG_MESSAGE_MAX)));
}

// Whether syslog would keep a record of this level: one the process's log
// mask hides is never formatted (its message buffer is large).
bool levelKept(unsigned int level) {
    return (setlogmask(0) & LOG_MASK(CommUtil_Inner_LogPriority(level))) != 0;
}

void writeRecord(const char* tag, unsigned int level, const char* sourceFile,
                 const char* function, int line, const char* message) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    openlog(tag ? tag : kDefaultIdent, LOG_CONS | LOG_PID, LOG_SYSLOG);
    syslog(CommUtil_Inner_LogPriority(level), "%s:%d:%s: %s", sourceFile ? sourceFile : "",
           line, function ? function : "", message);
    closelog();
}

}  // namespace

int CommUtil_Inner_LogPriority(unsigned int level) {
    switch (level) {
        case 0: return LOG_CRIT;
        case 1: return LOG_ERR;
        case 2: return LOG_WARNING;
        case 3: return LOG_INFO;
        default: return LOG_DEBUG;
    }
}

CommRet CommUtil_RecLog(const char* tag, unsigned int level, const char* sourceFile,
                        const char* function, int line, const char* format, ...) {
    if (!levelKept(level)) return CommRet::OK;
    MessageBuffer message = allocMessage();
    if (!message) return CommRet::HOST_MEMORY;
    message.get()[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        // vsnprintf cuts a message longer than the buffer; it never writes past it.
        std::vsnprintf(message.get(), COMMLOG_MESSAGE_MAX, format, args);
        va_end(args);
    }
    writeRecord(tag, level, sourceFile, function, line, message.get());
    return CommRet::OK;
}

CommRet CommUtil_RecData(const char* tag, unsigned int level, const char* sourceFile,
                         const char* function, int line, const char* title,
                         const unsigned char* data, size_t length) {
    if (!levelKept(level)) return CommRet::OK;
    MessageBuffer message = allocMessage();
    if (!message) return CommRet::HOST_MEMORY;
    char* text = message.get();
    int header = std::snprintf(text, COMMLOG_MESSAGE_MAX, "DATA[ %s ] length [ %zd ]: ",
                               title ? title : "", static_cast<ssize_t>(length));
    size_t used = header < 0 ? 0 : static_cast<size_t>(header);
    if (used >= COMMLOG_MESSAGE_MAX) used = COMMLOG_MESSAGE_MAX - 1;
    static const char kDigits[] = "0123456789abcdef";
    // The dump is cut short where two more digits and the terminator no longer fit.
    for (size_t i = 0; data && i < length && used + 2 < COMMLOG_MESSAGE_MAX; ++i) {
        text[used++] = kDigits[data[i] >> 4];
        text[used++] = kDigits[data[i] & 0x0F];
    }
    text[used] = '\0';
    writeRecord(tag, level, sourceFile, function, line, text);
    return CommRet::OK;
}

int64_t CommUtil_GetTID() { return static_cast<int64_t>(syscall(SYS_gettid)); }

int64_t CommUtil_GetPID() { return static_cast<int64_t>(getpid()); }

CommRet CommUtil_Inner_EntryStub(const void* first, const void* second, const void*) {
    return (first && second) ? CommRet::OK : CommRet::ARGUMENT_BAD;
}

CommRet CommUtil_Inner_ExitStub(const void* first, const void* second, const void*) {
    return (first && second) ? CommRet::OK : CommRet::ARGUMENT_BAD;
}
